#pragma once

#include "message/GmailDTO.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

Q_MOC_INCLUDE("ui/onboarding/OnboardingModel.h")

class OnboardingModel;

// The labels step's inline form, which adds a proposal or changes one. It
// lives only while the step shows: leaving the step and coming back starts
// with no form open. A form the model refuses stays open with its text.
class LabelsStepForm : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(OnboardingModel *model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(Kind kind READ kind NOTIFY formChanged)
    // The name of the proposal being changed; empty otherwise.
    Q_PROPERTY(QString editedName READ editedName NOTIFY formChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY fieldsChanged)
    Q_PROPERTY(QString description READ description WRITE setDescription NOTIFY fieldsChanged)
    // The chosen colour's place in the palette; -1 for a colour outside it.
    Q_PROPERTY(int colorIndex READ colorIndex WRITE setColorIndex NOTIFY fieldsChanged)
    Q_PROPERTY(Field focusedField READ focusedField WRITE setFocusedField NOTIFY focusedFieldChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY fieldsChanged)
    Q_PROPERTY(QString saveTitle READ saveTitle NOTIFY formChanged)
    // The palette's background colours, in order.
    Q_PROPERTY(QStringList palette READ palette CONSTANT)

public:
    enum Kind { Closed, Adding, Editing };
    Q_ENUM(Kind)
    enum Field { NoField, NameField, DescriptionField };
    Q_ENUM(Field)

    explicit LabelsStepForm(QObject *parent = nullptr);

    OnboardingModel *model() const { return model_; }
    void setModel(OnboardingModel *model);
    Kind kind() const { return kind_; }
    QString editedName() const { return editedName_; }
    QString name() const { return name_; }
    void setName(const QString &value);
    QString description() const { return description_; }
    void setDescription(const QString &value);
    const LabelColor &color() const { return color_; }
    int colorIndex() const;
    void setColorIndex(int index);
    Field focusedField() const { return focusedField_; }
    void setFocusedField(Field field);
    // Both fields hold more than spaces and tabs (a line break alone passes
    // here; the model refuses it).
    bool canSave() const;
    QString saveTitle() const;
    static QStringList palette();

    Q_INVOKABLE void openNew();
    // Nothing happens when no proposal has exactly this name.
    Q_INVOKABLE void openEdit(const QString &name);
    // True when the model took the form (it then closes).
    Q_INVOKABLE bool save();
    Q_INVOKABLE void cancel();

    // A label colour as drawn: the hexadecimal text, or the system grey.
    Q_INVOKABLE static QColor colorOf(const QString &hexString);

signals:
    void modelChanged();
    void formChanged();
    void fieldsChanged();
    void focusedFieldChanged();

private:
    void open(Kind kind, const QString &editedName, const QString &name, const QString &description,
              const LabelColor &color);
    void close();

    QPointer<OnboardingModel> model_;
    Kind kind_ = Closed;
    QString editedName_;
    QString name_;
    QString description_;
    LabelColor color_ = LabelColor::green;
    Field focusedField_ = NoField;
};
