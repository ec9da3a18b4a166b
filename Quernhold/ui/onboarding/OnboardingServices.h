#pragma once

#include "assistants/AutoDrafts.h"
#include "cloud/CloudDTO.h"
#include "message/GmailDTO.h"
#include "ui/triage/GetToZeroCutoff.h"

#include <QCoroTask>
#include <QDateTime>

#include <functional>
#include <optional>

class MailStore;

// The calls the onboarding makes on the signed-in account. Each holds the
// account's backend, so a call still running when the screen or the store
// has gone reaches the service it started on; the tests give fakes.
struct OnboardingServices {
    std::function<QCoro::Task<AutoDraftSettings>()> draftSettings;
    std::function<QCoro::Task<void>(AutoDraftSettings)> updateDrafts;
    std::function<QCoro::Task<ProfileDetails>(QString linkedinURL)> profileDetails;
    std::function<QCoro::Task<void>(QString name, QString description, std::optional<LabelColor> color)> createLabel;
    // Starts sorting the most recent inbox mail with the new labels, in the
    // background; it holds the backend and stops with its services.
    std::function<void()> sortRecentInbox;
    // Marks the whole inbox before the date done; false when the offline
    // gate refused (and told the user).
    std::function<QCoro::Task<bool>(QDateTime before)> markDone;
    std::function<QCoro::Task<void>()> requestNotificationPermission;
    // The cutoff's date from the current time in the user's calendar.
    std::function<QDateTime(GetToZeroCutoff)> cutoffDate;

    bool isValid() const { return bool(draftSettings); }
    static OnboardingServices of(MailStore *store);
};
