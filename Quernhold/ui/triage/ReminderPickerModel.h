#pragma once

#include "TimePickerModel.h"

#include <QSet>
#include <QString>

// The reminder popup of one or more conversations: the time picker with the
// reminder's texts, wired to the account's store. It is shown while the
// store holds reminder targets and takes them for its own; every way out
// (a time, the remove row, Escape, the backdrop) ends with the store's
// targets cleared.
class ReminderPickerModel : public TimePickerModel {
    Q_OBJECT
    QML_ELEMENT

    // True while the store asks for the popup.
    Q_PROPERTY(bool isShown READ isShown NOTIFY targetsChanged)
    // Whether the last way out was Escape, the backdrop or the remove row,
    // which close with the short spring; a chosen time closes at once.
    Q_PROPERTY(bool closesAnimated READ closesAnimated NOTIFY targetsChanged)

public:
    explicit ReminderPickerModel(QObject *parent = nullptr);

    bool isShown() const;
    bool closesAnimated() const { return closesAnimated_; }
    QSet<QString> targets() const;

signals:
    void targetsChanged();

protected:
    QString currentRemoveTitle() const override;

private:
    void bind(MailStore *store);
    void closePopup();

    QMetaObject::Connection targetsConnection_;
    QMetaObject::Connection threadsConnection_;
    QMetaObject::Connection openThreadConnection_;
    bool closesAnimated_ = false;
};
