/*
 * Declares a form page that is one QObject holding its widgets, its models and an overlay for the
 * terms. The checks are static and take plain values and a date, so they can run without any
 * widget. Results from the models may arrive on any thread, whereas the methods that alter the
 * page belong to the GUI thread, so data crosses from one side to the other inside this class.
 * Outcomes leave through the public signals at the end of the public part.
 */
#pragma once

#include <QDate>
#include <QObject>

#include "hv/common/HybridArray.h"
#include "hv/common/Mutex.h"
#include "hv/common/SharedPtr.h"
#include "hv/common/Signal.h"
#include "hv/common/String.h"
#include "launcher/controllers/Configuration.h"
#include "launcher/controllers/OnlineSession.h"
#include "launcher/controllers/Resource.h"
#include "launcher/models/CreateAccountModel.h"
#include "launcher/models/OnlineModels.h"
#include "launcher/views/TosViewQt.h"
#include "launcher/views/ViewQt.h"

class QComboBox;
class QCheckBox;
class QHBoxLayout;
class QLineEdit;
class QStackedWidget;

namespace launcher {

class StackWidget;

namespace widgets {
class AlertText;
class NameSuggestionButton;
class PushButton;
class LinkButton;
} // namespace widgets

// The account creation page: the form, its local checks in a fixed order,
// the user name check with suggestions, the country preselected by geo-IP,
// the terms in an overlay of its own, and the account request.
class CreateAccountViewQt final : public QObject, public hv::common::IntrusivePtrBase<CreateAccountViewQt>, public ViewQt {
    Q_OBJECT
public:
    static constexpr int kMaxUsername = 15;
    static constexpr int kMaxEmail = 63;
    static constexpr int kMaxPassword = 16;
    static constexpr int kFirstYear = 1910;
    enum InfoPage { kInfo = 0, kSuggestions = 1, kAlert = 2, kUsernameAlert = 3 };
    // kNoField comes first and so equals 0. It is the default of CheckFailure::focus, which means
    // a default-constructed result asks for no field to be focused.
    enum Field { kNoField, kUsernameField, kEmailField, kPasswordField, kCountryField, kYearField, kMonthField, kDayField };

    // What Submit checks; 0 stands for a date box on its placeholder and
    // for the country box on "--".
    struct FormValues {
        hv::common::String username;
        hv::common::String email;
        hv::common::String password;
        hv::common::String confirmation;
        int country = 0;
        int year = 0;
        int month = 0;
        int day = 0;
    };
    // A failure names its field by enumerator and not by widget pointer, which keeps CheckForm
    // free of the page. FieldWidget takes the same enumerator on the widget side, so a new field
    // needs an entry in both places.
    struct CheckFailure {
        const char* key = nullptr;  // null when every check passed
        Field focus = kNoField;
    };

    static bool IsUsernameValid(const hv::common::String& text);
    static bool IsPasswordValid(const hv::common::String& text);
    static bool IsEmailValid(const hv::common::String& text);
    // The first failing check of Submit, in the page's order.
    static CheckFailure CheckForm(const FormValues& values, const QDate& today);

    // There is no QObject parent parameter. The reference count of IntrusivePtrBase governs the
    // lifetime, and a Qt parent would be a second owner that could delete the object while
    // references remain.
    CreateAccountViewQt(hv::common::SharedPtr<controllers::Configuration> configuration,
                        hv::common::SharedPtr<controllers::Profile> profile,
                        hv::common::SharedPtr<controllers::Resource> resource, hv::common::SharedPtr<TosViewQt> tos);
    ~CreateAccountViewQt() override;

    QWidget* CreateWidget(QWidget* parent) override;
    void PrepareToShow() override;
    void LoadCountries();
    void SetInputsEnabled(bool enabled);

    // GUI thread.
    void ShowAlert(const char* key);
    void ShowValidateUsernameAlert(const char* key);
    void ShowInfo();
    void SetPageEnabled(bool enabled);
    void CloseTermsOfService();
    void ResetForm();

    // Model deliveries, any thread.
    void OnValidateUsernameResult(models::ValidateUsernameModel::Result result);
    // The text is taken by value, as in the other deliveries, so a call that goes on to the GUI
    // thread can carry its own String and need not refer to the caller's.
    void OnNameSuggestionChosen(hv::common::String suggestion);
    void ShowTermsOfService(hv::common::String text);
    void OnTermsDeclined();
    void OnCreateAccountResult(models::CreateAccountModel::CreateAccountResult result);
    void OnGeoIpCountry(hv::common::String code);

    // Returns a reference to the member pointer, without taking a share. A caller that may outlive
    // this view has to copy the SharedPtr.
    const hv::common::SharedPtr<models::CreateAccountModel>& AccountModel() const { return m_account; }
    const hv::common::SharedPtr<models::ValidateUsernameModel>& ValidationModel() const { return m_validation; }
    // Null until the page has been built, and a raw pointer that gives the caller no ownership.
    QWidget* Page() const { return m_page; }
    StackWidget* TermsOverlay() const { return m_terms; }
    int InfoPageShown() const;

    hv::common::Signal Cancelled;
    hv::common::Signal AccountCreated;
    hv::common::Signal NetworkIssue;
    hv::common::Signal ServiceUnavailable;

public Q_SLOTS:
    void QtSlotCancelClicked();
    void QtSlotSubmitClicked();
    void QtSlotValidateClicked();
    void QtSlotUpdateMeAboutPartnersLabelClicked();
    void QtSlotUpdateMeAboutTitlesLabelClicked();
    void QtSlotAlertCloseButtonClicked();
    void QtSlotNameSuggestionCloseButtonClicked();
    void QtSlotUsernameLineEditTextChanged(QString text);
    void QtSlotValidateUsernameAlertCloseButtonClicked();
    // Qt's currentIndexChanged reports -1 when a combo box becomes empty or loses its selection,
    // so the index must not be used as a position in a list before it is checked.
    void QtSlotCountryCurrentIndexChanged(int index);

private:
    void BuildForm();
    void FillDateBoxes();
    QWidget* FieldWidget(Field field) const;

    hv::common::SharedPtr<controllers::Configuration> m_configuration;
    hv::common::SharedPtr<controllers::Profile> m_profile;
    hv::common::SharedPtr<controllers::Resource> m_resource;
    hv::common::SharedPtr<TosViewQt> m_tos;
    hv::common::SharedPtr<models::CreateAccountModel> m_account;
    hv::common::SharedPtr<models::GeoIpModel> m_geoIp;
    hv::common::SharedPtr<models::ValidateUsernameModel> m_validation;
    hv::common::String m_geoIpCountry;
    hv::common::Mutex m_lock;
    hv::common::HybridArray<controllers::Country> m_countries;
    bool m_built = false;

    QWidget* m_page = nullptr;
    StackWidget* m_terms = nullptr;
    QWidget* m_middle = nullptr;
    QStackedWidget* m_infoStack = nullptr;
    widgets::AlertText* m_alertText = nullptr;
    widgets::AlertText* m_usernameAlertText = nullptr;
    // The empty initialiser sets all three pointers to null. The array size caps how many
    // suggestion buttons can be held, so offering a fourth name means enlarging it here.
    widgets::NameSuggestionButton* m_suggestions[3] = {};
    widgets::LinkButton* m_validate = nullptr;
    QWidget* m_okIcon = nullptr;
    QLineEdit* m_username = nullptr;
    QLineEdit* m_email = nullptr;
    QLineEdit* m_password = nullptr;
    QLineEdit* m_confirmation = nullptr;
    QComboBox* m_country = nullptr;
    QComboBox* m_year = nullptr;
    QComboBox* m_month = nullptr;
    QComboBox* m_day = nullptr;
    QHBoxLayout* m_dateRow = nullptr;
    QCheckBox* m_titles = nullptr;
    QCheckBox* m_partners = nullptr;
    widgets::PushButton* m_cancel = nullptr;
    widgets::PushButton* m_submit = nullptr;
};

} // namespace launcher
