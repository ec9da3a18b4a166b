/*
 * Holds the draft of one label while it is typed and hands it to the onboarding model on save.
 * openNew() and openEdit() both fill the draft through open(), which sets the kind that save()
 * later reads to choose between adding and updating. close() serves cancelling, an accepted save
 * and a change of model; it leaves the typed fields as they are, since the next open() overwrites
 * them.
 */
#include "LabelsStepForm.h"

#include "ui/onboarding/OnboardingModel.h"

#include "ui/kit/LabelStyle.h"

namespace {

bool blank(const QString &text)
{
    // An empty text has no character to reject it, so it counts as blank.
    for (const QChar c : text)
        if (c != u' ' && c != u'\t')
            return false;
    return true;
}

} // namespace

LabelsStepForm::LabelsStepForm(QObject *parent) : QObject(parent) {}

void LabelsStepForm::setModel(OnboardingModel *model)
{
    if (model == model_)
        return;
    model_ = model;
    // A draft opened for the former model must not be saved into the new one; closing first means
    // listeners to modelChanged find the form closed.
    close();
    emit modelChanged();
}

void LabelsStepForm::setName(const QString &value)
{
    if (value == name_)
        return;
    name_ = value;
    emit fieldsChanged();
}

void LabelsStepForm::setDescription(const QString &value)
{
    if (value == description_)
        return;
    description_ = value;
    emit fieldsChanged();
}

int LabelsStepForm::colorIndex() const
{
    return int(LabelColor::palette.indexOf(color_));
}

void LabelsStepForm::setColorIndex(int index)
{
    // The -1 that colorIndex() reports for a colour outside the palette is ignored here, so
    // writing it back keeps that colour.
    if (index < 0 || index >= LabelColor::palette.size() || LabelColor::palette.at(index) == color_)
        return;
    color_ = LabelColor::palette.at(index);
    emit fieldsChanged();
}

void LabelsStepForm::setFocusedField(Field field)
{
    if (field == focusedField_)
        return;
    focusedField_ = field;
    emit focusedFieldChanged();
}

bool LabelsStepForm::canSave() const
{
    return !blank(name_) && !blank(description_);
}

QString LabelsStepForm::saveTitle() const
{
    return kind_ == Adding ? QStringLiteral("Add Label") : QStringLiteral("Save");
}

QStringList LabelsStepForm::palette()
{
    QStringList colors;
    for (const LabelColor &color : LabelColor::palette)
        colors.append(color.backgroundColor);
    return colors;
}

void LabelsStepForm::openNew()
{
    if (!model_)
        return;
    open(Adding, {}, {}, {}, model_->nextLabelColor());
}

void LabelsStepForm::openEdit(const QString &name)
{
    if (!model_)
        return;
    for (const OnboardingLabel &label : model_->labelOptions()->labels()) {
        if (label.name == name) {
            // The long description, not the row's summary.
            open(Editing, label.name, label.name, label.description, label.gmailColor);
            return;
        }
    }
}

void LabelsStepForm::open(Kind kind, const QString &editedName, const QString &name, const QString &description,
                          const LabelColor &color)
{
    kind_ = kind;
    // Kept apart from name_, which the user may change, so that save() can still tell the model
    // which label is meant after a rename.
    editedName_ = editedName;
    name_ = name;
    description_ = description;
    color_ = color;
    // Signals go out after the whole draft is in place, so no handler sees the new kind with old
    // texts.
    emit formChanged();
    emit fieldsChanged();
    // Set anew even when already there, so the view moves the keyboard.
    focusedField_ = NoField;
    setFocusedField(NameField);
}

bool LabelsStepForm::save()
{
    if (kind_ == Closed || !model_)
        return false;
    // Closed was turned away above, so the other branch is Editing.
    const bool taken = kind_ == Adding ? model_->addLabel(name_, description_, color_)
                                       : model_->updateLabel(editedName_, name_, description_, color_);
    if (taken)
        close();
    return taken;
}

void LabelsStepForm::cancel()
{
    close();
}

void LabelsStepForm::close()
{
    if (kind_ != Closed) {
        kind_ = Closed;
        editedName_.clear();
        emit formChanged();
    }
    // Runs even when the form was already closed, so no field stays marked as focused.
    setFocusedField(NoField);
}

QColor LabelsStepForm::colorOf(const QString &hexString)
{
    return LabelStyle::readColor(hexString).value_or(QColor(0x8e, 0x8e, 0x93));
}
