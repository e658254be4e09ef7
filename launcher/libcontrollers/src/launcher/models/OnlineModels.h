#pragma once
// Requests and answers between the pages and the online session's
// controllers: each model carries its request, the controller fills the
// answer on its worker thread and announces it on the model's signal.

#include <cstdint>

#include "hv/common/HybridArray.h"
#include "hv/common/Mutex.h"
#include "hv/common/SharedPtr.h"
#include "hv/common/Signal.h"
#include "hv/common/String.h"

#include "launcher/models/LogInModel.h"

namespace launcher::models {

// A value with change notification; every Set announces, changed or not.
template <typename T>
class Observable {
public:
    hv::common::Signal1<T> Changed;

    Observable() = default;
    explicit Observable(const T& value) : m_value(value) {}

    T Get() const
    {
        hv::common::ScopedLock lock(m_lock);
        return m_value;
    }
    void Set(const T& value)
    {
        hv::common::ScopedLock lock(m_lock);
        m_value = value;
        Changed.Emit(value);
    }

private:
    mutable hv::common::Mutex m_lock;
    T m_value{};
};

using ObservableString = Observable<hv::common::String>;
using ObservableUInt = Observable<uint32_t>;
using ObservableBool = Observable<bool>;

class AvatarModel : public hv::common::IntrusivePtrBase<AvatarModel> {
public:
    enum Result : int32_t { kSuccess = 0, kNoInternet = 1, kServiceFailed = 2 };
    int32_t id = -1;
    ObservableString image;
    hv::common::Signal1<Result> ResultSignal;
};

// The avatars the service offers, each numbered by its place in the
// avatar configuration's list.
class PossibleAvatarsModel : public hv::common::IntrusivePtrBase<PossibleAvatarsModel> {
public:
    enum FailReason : int32_t { kNoInternet = 0, kServiceFailed = 1 };
    hv::common::HybridArray<hv::common::SharedPtr<AvatarModel>> avatars;
    hv::common::Signal Ready;
    hv::common::Signal1<FailReason> Fail;
};

class QuoteModel : public hv::common::IntrusivePtrBase<QuoteModel> {
public:
    enum FailReason : int32_t { kNoInternet = 0, kServiceFailed = 1 };
    ObservableString quote;
    hv::common::String requestedQuote;
    hv::common::Signal Success;
    hv::common::Signal1<FailReason> Fail;
};

class BalanceModel : public hv::common::IntrusivePtrBase<BalanceModel> {
public:
    enum Result : int32_t { kSuccess = 0, kNetworkIssue = 1, kServiceUnavailable = 2 };
    BalanceModel() { balance.Set(0); }
    bool first = false;
    ObservableUInt balance;
    hv::common::Signal1<Result> ResultSignal;
};

class ActionModel : public hv::common::IntrusivePtrBase<ActionModel> {
public:
    hv::common::String name;
    hv::common::String description;
    uint32_t value = 0;
    bool completed = false;
    ObservableString image;
};

class ActionsModel : public hv::common::IntrusivePtrBase<ActionsModel> {
public:
    enum Result : int32_t { kSuccess = 0, kNetworkIssue = 1, kServiceUnavailable = 2 };
    uint32_t productId = 0;
    bool flag = false;
    hv::common::HybridArray<hv::common::SharedPtr<ActionModel>> actions;
    hv::common::Signal1<Result> ResultSignal;
};

class RewardModel : public hv::common::IntrusivePtrBase<RewardModel> {
public:
    hv::common::String name;
    hv::common::String description;
    hv::common::String code;
    hv::common::String downloadUrl;
    uint32_t value = 0;
    hv::common::String gameCode;
    hv::common::String platformCode;
    ObservableString image;
    ObservableBool purchased;
};

class RewardsModel : public hv::common::IntrusivePtrBase<RewardsModel> {
public:
    enum Result : int32_t { kSuccess = 0, kNetworkIssue = 1, kServiceUnavailable = 2 };
    bool first = false;
    hv::common::String productCode;
    hv::common::String platformCode;
    bool owned = false;
    hv::common::HybridArray<hv::common::SharedPtr<RewardModel>> rewards;
    hv::common::Signal2<Result, hv::common::SharedPtr<RewardsModel>> ResultSignal;
};

// One game of the user in the rewards shop.
class GameModel : public hv::common::IntrusivePtrBase<GameModel> {
public:
    hv::common::String name;
    hv::common::String code;
    hv::common::String platformCode;
    ObservableString packShot;  // local path once downloaded
    bool owned = false;
};

class GamesModel : public hv::common::IntrusivePtrBase<GamesModel> {
public:
    enum Result : int32_t { kSuccess = 0, kServiceUnavailable = 1, kNetworkIssue = 2 };
    hv::common::String platformCode;
    hv::common::HybridArray<hv::common::SharedPtr<GameModel>> games;
    hv::common::Signal2<Result, hv::common::SharedPtr<GamesModel>> ResultSignal;
};

// One purchase: the reward, the balance it is paid from, and the answer.
class BuyRewardModel : public hv::common::IntrusivePtrBase<BuyRewardModel> {
public:
    enum Result : int32_t {
        kBought = 0,
        kInsufficientUnits = 1,
        kAlreadyBought = 2,
        kNetworkIssue = 3,
        kServiceUnavailable = 4,
    };
    hv::common::SharedPtr<RewardModel> reward;
    hv::common::SharedPtr<BalanceModel> balance;
    int32_t busy = 0;
    hv::common::String address;  // the download, when the answer names one
    hv::common::Signal2<Result, hv::common::SharedPtr<BuyRewardModel>> ResultSignal;
};

class GeoIpModel : public hv::common::IntrusivePtrBase<GeoIpModel> {
public:
    hv::common::Signal1<hv::common::String> CountryCode;
};

class ValidateUsernameModel : public hv::common::IntrusivePtrBase<ValidateUsernameModel> {
public:
    enum Result : int32_t {
        kAvailable = 0,
        kWrongFormat = 1,
        kTaken = 2,
        kNoConnection = 3,
        kServiceFailed = 4,
        kRestrictedWord = 5,
    };
    hv::common::String userName;
    hv::common::HybridArray<hv::common::String> suggestions;
    hv::common::Signal1<Result> ResultSignal;
};

// A calendar of twelve 31-day months orders the items.
class NewsDate {
public:
    NewsDate() = default;
    NewsDate(uint32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t minute, uint32_t second);
    uint32_t Year() const { return m_year; }
    uint32_t Month() const { return m_month; }
    uint32_t Day() const { return m_day; }
    uint32_t Hour() const { return m_hour; }
    uint32_t Minute() const { return m_minute; }
    uint32_t Second() const { return m_second; }
    uint64_t Key() const { return m_key; }

private:
    uint32_t m_year = 0, m_month = 0, m_day = 0, m_hour = 0, m_minute = 0, m_second = 0;
    uint64_t m_key = 0;
};

class NewsItemModel : public hv::common::IntrusivePtrBase<NewsItemModel> {
public:
    hv::common::String title;
    hv::common::String description;
    NewsDate date;
    int32_t sourceKind = 0;  // 0 the maker's feed, 1 Twitter, 2 sticky
};

class NewsModel : public hv::common::IntrusivePtrBase<NewsModel> {
public:
    hv::common::HybridArray<hv::common::SharedPtr<NewsItemModel>> items;
    hv::common::Signal Filled;
};

} // namespace launcher::models

namespace launcher::models {

// The ads of the served product; the caller clears the offers before a
// request.
class AdModel : public hv::common::IntrusivePtrBase<AdModel> {
public:
    enum Status : int32_t { kSuccess = 0, kFailed = 1 };
    struct Offer {
        hv::common::String image;  // local path of the downloaded picture
        hv::common::String link;
        int32_t bannerSize = 0;
    };
    hv::common::HybridArray<Offer> offers;
    hv::common::Signal1<Status> StatusSignal;
};

} // namespace launcher::models
