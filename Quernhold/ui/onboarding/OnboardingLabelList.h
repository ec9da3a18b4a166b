#pragma once

#include "ui/onboarding/OnboardingLabel.h"

#include <QAbstractListModel>
#include <QSet>
#include <QtQml/qqmlregistration.h>

// The proposed smart labels as the labels step and the preview list them,
// with whether each is switched on. A proposal is known by its name: the
// switched-on set holds names. Rows change one at a time (an append, one
// changed row), so a list view keeps its other rows.
class OnboardingLabelList : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the onboarding model's proposals")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        NameRole = Qt::UserRole + 1,
        SummaryRole,
        DescriptionRole,
        BackgroundColorRole,
        TextColorRole,
        IsOnRole,
        LabelIdRole,
    };

    // Starts with the built-in proposals, all switched on.
    explicit OnboardingLabelList(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(labels_.size()); }
    const QList<OnboardingLabel> &labels() const { return labels_; }
    const QSet<QString> &enabled() const { return enabled_; }
    // The first row of exactly this name, or -1.
    int indexOf(const QString &name) const;
    bool isOn(const QString &name) const { return enabled_.contains(name); }
    // The switched-on proposals in list order.
    QList<OnboardingLabel> chosen() const;

    void append(const OnboardingLabel &label, bool on);
    void replace(int row, const OnboardingLabel &label, const QString &oldName);
    void setOn(const QString &name, bool on);

signals:
    void countChanged();
    void enabledChanged();

private:
    void changedName(const QString &name);

    QList<OnboardingLabel> labels_;
    QSet<QString> enabled_;
};
