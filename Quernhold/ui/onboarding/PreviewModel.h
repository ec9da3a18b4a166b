#pragma once

#include "ui/onboarding/PreviewContent.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

Q_MOC_INCLUDE("store/MailStore.h")
Q_MOC_INCLUDE("ui/onboarding/OnboardingModel.h")

class MailStore;
class OnboardingModel;

// The onboarding preview's inputs, and what its miniature window shows as QML
// values. Holds no state of its own: every output is worked out again from
// the inputs. On the onboarding screen the inputs follow the flow (step,
// proposals, switched-on names, the auto-draft switch) and the store (the
// account holder's name); without them they are set one by one.
class PreviewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(OnboardingModel *flow READ flow WRITE setFlow NOTIFY flowChanged)
    Q_PROPERTY(MailStore *store READ store WRITE setStore NOTIFY storeChanged)
    // The flow's step by its raw value.
    Q_PROPERTY(QString step READ step WRITE setStep NOTIFY changed)
    // The proposed labels, each a map (or object) with "name" and
    // "backgroundColor" (or "color").
    Q_PROPERTY(QVariantList labelOptions READ labelOptions WRITE setLabelOptions NOTIFY changed)
    Q_PROPERTY(QStringList enabledLabels READ enabledLabels WRITE setEnabledLabels NOTIFY changed)
    Q_PROPERTY(bool draftsEnabled READ draftsEnabled WRITE setDraftsEnabled NOTIFY changed)
    // The account holder's display name; undefined or null for none.
    Q_PROPERTY(QVariant accountName READ accountName WRITE setAccountName NOTIFY changed)

    // Outputs: lists of maps {name, color} and rows {from, subject, isUnread,
    // hasLabel, labelName, labelColor, isPlaceholder, fromBar, subjectBar}.
    Q_PROPERTY(QVariantList sidebar READ sidebar NOTIFY changed)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    // {from, subject, body, hasDraft, draft}, or an empty map for none.
    Q_PROPERTY(QVariantMap thread READ thread NOTIFY changed)
    // "shared", "drafts" or "zero": which window value is on screen.
    Q_PROPERTY(QString window READ window NOTIFY changed)
    Q_PROPERTY(bool showsBanner READ showsBanner NOTIFY changed)

public:
    explicit PreviewModel(QObject *parent = nullptr);

    OnboardingModel *flow() const;
    void setFlow(OnboardingModel *flow);
    MailStore *store() const;
    void setStore(MailStore *store);

    QString step() const { return step_; }
    void setStep(const QString &step);
    QVariantList labelOptions() const { return labelOptions_; }
    void setLabelOptions(const QVariantList &options);
    QStringList enabledLabels() const { return enabledLabels_; }
    void setEnabledLabels(const QStringList &names);
    bool draftsEnabled() const { return draftsEnabled_; }
    void setDraftsEnabled(bool value);
    QVariant accountName() const { return accountName_; }
    void setAccountName(const QVariant &name);

    QList<PreviewContent::Label> chosen() const;
    QVariantList sidebar() const;
    QVariantList rows() const;
    QVariantMap thread() const;
    QString window() const;
    bool showsBanner() const { return PreviewContent::showsBanner(PreviewContent::stepFrom(step_)); }

    // The scene's scale for a preview `width` wide at `zoom`.
    Q_INVOKABLE static double sceneScale(double width, double zoom) { return PreviewContent::sceneScale(width, zoom); }
    // Lengths of the miniature window: base * zoom * 1.3.
    Q_INVOKABLE static double windowLength(double base, double zoom)
    {
        return PreviewContent::windowLength(base, zoom);
    }

    static QVariantMap rowValue(const PreviewContent::Row &row);

signals:
    void changed();
    void flowChanged();
    void storeChanged();

private:
    void followFlow();
    void followStore();

    QPointer<OnboardingModel> flow_;
    QPointer<MailStore> store_;
    QString step_ = QStringLiteral("theme");
    QVariantList labelOptions_;
    QStringList enabledLabels_;
    bool draftsEnabled_ = false;
    QVariant accountName_;
};
