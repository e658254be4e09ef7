/*
 * Builds the avatar page and runs its two exchanges with the profile controller, loading the
 * offered avatars and setting the chosen one. CreateWidget must run first; Refresh then shows the
 * loaded grid or starts a load, whose answer comes back through a ListRequest and fills the grid.
 * A click travels from the button through its Avatar to the page, which copies the choice into one
 * reused request model and sends it. On success the page writes the choice into the session's own
 * avatar model, which the buttons compare themselves with when they paint.
 */
#include "launcher/views/ChangeAvatarViewQt.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "hv/common/Assert.h"
#include "launcher/utils/FormBuilding.h"
#include "launcher/utils/QTSafeGuard.h"
#include "launcher/utils/Sound.h"
#include "launcher/utils/ViewUtils.h"
#include "launcher/widgets/Buttons.h"
#include "launcher/widgets/Labels.h"
#include "launcher/widgets/PageContainers.h"

namespace launcher {

using hv::common::SharedPtr;
using utils::FixSize;
using utils::Named;
using utils::NamedLayout;
using utils::Tr;

namespace {

// The translation context for this page's own texts; the Close button takes its text from the
// shared AllViews context instead.
constexpr const char* kContext = "ChangeAvatarView";
// Four buttons of 72 pixels, three gaps of 1 and the pane's two margins of 5 make a grid 301
// pixels wide. The middle of the panel offers 348, which is 350 less a margin of 1 on each side.
constexpr int kAvatarWidth = 72;
constexpr int kAvatarHeight = 79;

// The name must be the widget's object name, or the rule matches nothing. Selecting by name also
// keeps the border off the child widgets, which would match a bare QWidget rule.
QString FramedStyle(const char* name)
{
    return QStringLiteral("QWidget#%1\n{\n\tborder-image: url(:/background/settings) 1 1 1 1;\n\tborder-width: 1px;\n}")
        .arg(QLatin1String(name));
}

} // namespace

// The path is kept beside the loaded picture because paintEvent recognises the user's avatar by
// comparing paths. A picture that fails to load leaves a null pixmap, which paintEvent skips.
AvatarWidget::AvatarWidget(SharedPtr<models::AvatarModel> current, QWidget* parent, const QString& imagePath)
    : QPushButton(parent), m_image(imagePath), m_check(QStringLiteral(":/icons/light-green-check")),
      m_imagePath(imagePath), m_current(std::move(current))
{
}

AvatarWidget::~AvatarWidget() = default;

void AvatarWidget::enterEvent(QEnterEvent* event)
{
    // Only records the state and asks for a repaint; paintEvent reads the flag when Qt next paints
    // the button.
    m_hovered = true;
    update();
    QPushButton::enterEvent(event);
}

void AvatarWidget::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QPushButton::leaveEvent(event);
}

// For a button of 72 by 79 the hovered picture covers 71 by 78, and otherwise it is inset by 3 on
// each side to 66 by 73. Pointing at a button thus enlarges its picture without moving the grid.
void AvatarWidget::paintEvent(QPaintEvent* event)
{
    const int w = width();
    const int h = height();
    // Worked out anew at each paint from the shared model, so after the user's avatar changes a
    // repaint is enough to move the mark. With no current model no button counts as selected.
    const bool selected = m_current && utils::StringToQString(m_current->image.Get()) == m_imagePath;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Being selected wins over hovering: the user's present avatar keeps its inset, veil and check
    // mark under the pointer.
    if (!selected && m_hovered) {
        if (!m_image.isNull())
            painter.drawPixmap(QRect(0, 0, w - 1, h - 1), m_image);
    } else {
        const QRect inset(3, 3, w - 6, h - 6);
        if (!m_image.isNull())
            painter.drawPixmap(inset, m_image);
        if (selected) {
            // An alpha of 192 out of 255 leaves about a quarter of the brightness, so a channel
            // value of 200 comes out near 49. The check mark is drawn afterwards to stay bright,
            // ending 3 pixels inside the inset's right and bottom edges.
            painter.fillRect(inset, QColor(0, 0, 0, 192));
            painter.drawPixmap(w - 6 - m_check.width(), h - 6 - m_check.height(), m_check);
        }
    }
    // Ended by hand, because the painter would otherwise stay active on this widget during the
    // base class call below.
    painter.end();
    // No push-button frame: the base widget's paint only.
    QWidget::paintEvent(event);
}

Avatar::Avatar(SharedPtr<models::AvatarModel> current, SharedPtr<models::AvatarModel> avatar)
    : m_current(std::move(current)), m_avatar(std::move(avatar))
{
}

QWidget* Avatar::CreateWidget(QWidget* parent)
{
    // The parent widget owns the button; this object keeps only a plain pointer, which is null
    // before this call and must not be used once the grid's buttons are deleted.
    m_widget = new AvatarWidget(m_current, parent, utils::StringToQString(m_avatar->image.Get()));
    m_widget->setFixedSize(kAvatarWidth, kAvatarHeight);
    connect(m_widget, &QPushButton::clicked, this, &Avatar::QtSlotClicked);
    return m_widget;
}

void Avatar::QtSlotClicked()
{
    // Passes on the model itself, so the page needs no index or lookup to know which avatar was
    // chosen.
    ClickedSignal.Emit(m_avatar);
}

// Carries one load's answers with its model, so that the page can tell a
// superseded load's from the current one's.
class ChangeAvatarViewQt::ListRequest : public hv::common::IntrusivePtrBase<ListRequest> {
public:
    // The view is held weakly because the page owns its request: a strong pointer back would form
    // a cycle and neither would be freed. The model is held strongly, so its address cannot be
    // reused while answers are compared by it.
    ListRequest(const SharedPtr<ChangeAvatarViewQt>& view, SharedPtr<models::PossibleAvatarsModel> model)
        : m_view(view), m_model(std::move(model))
    {
    }
    void Ready()
    {
        // A successful lock keeps the page alive for the length of the call; when the page is
        // already gone, the answer is dropped.
        if (const SharedPtr<ChangeAvatarViewQt> view = m_view.Lock())
            view->OnPossibleAvatarsReady(m_model);
    }
    void Failed(models::PossibleAvatarsModel::FailReason reason)
    {
        if (const SharedPtr<ChangeAvatarViewQt> view = m_view.Lock())
            view->OnPossibleAvatarsFailed(m_model, reason);
    }

private:
    hv::common::WeakPtr<ChangeAvatarViewQt> m_view;
    SharedPtr<models::PossibleAvatarsModel> m_model;
};

// The request model is made once and reused for every choice, so one subscription to its result
// signal serves them all.
ChangeAvatarViewQt::ChangeAvatarViewQt(SharedPtr<controllers::Profile> profile, SharedPtr<controllers::Session> user)
    : m_profile(std::move(profile)), m_user(std::move(user)), m_request(new models::AvatarModel())
{
    HV_ASSERT(m_profile && m_user);
}

ChangeAvatarViewQt::~ChangeAvatarViewQt() = default;

QWidget* ChangeAvatarViewQt::Center() const
{
    return m_center;
}

QWidget* ChangeAvatarViewQt::CreateWidget(QWidget* parent)
{
    // A repeated call returns the existing widget and ignores the new parent. It also keeps the
    // result signal below subscribed just once, so one answer is not handled twice.
    if (m_center != nullptr)
        return m_center;
    // Subscribed here: the constructor runs before any shared pointer owns
    // the page.
    m_request->ResultSignal.Subscribe(GetSharedPtr(), &ChangeAvatarViewQt::OnSetAvatarResult);
    // Everything on the page lies inside this widget, so enabling or disabling it covers the
    // avatars and the Close button together.
    m_center = new CenterWidget(parent);
    m_page = new QWidget(m_center);
    m_center->SetWidget(m_page);
    m_page->setObjectName(QStringLiteral("ChangeAvatarView"));
    FixSize(m_page, 800, 600);
    m_page->setWindowTitle(Tr(kContext, "__DO_NOT_TRANSLATE__"));
    auto* pageColumn = NamedLayout<QVBoxLayout>(m_page, "verticalLayout_2", 0, QMargins());
    pageColumn->addItem(utils::VerticalSpacer());
    auto* widget = Named<QWidget>(m_page, "widget");
    pageColumn->addWidget(widget);
    pageColumn->addItem(utils::VerticalSpacer());

    auto* row = NamedLayout<QHBoxLayout>(widget, "horizontalLayout_3", 0, QMargins());
    row->addItem(utils::HorizontalSpacer());
    auto* background = Named<QWidget>(widget, "myChangeAvatarViewBackground");
    background->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    // The width is fixed at 350, but the height is left open so that the panel can grow with the
    // rows of avatars.
    background->setMinimumSize(350, 0);
    background->setMaximumSize(350, utils::kMaxWidgetSize);
    row->addWidget(background);
    row->addItem(utils::HorizontalSpacer());

    auto* column = NamedLayout<QVBoxLayout>(background, "verticalLayout_4", 0, QMargins());
    auto* header = Named<QWidget>(background, "myChangeAvatarViewHeader");
    header->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    header->setMaximumHeight(60);
    header->setStyleSheet(FramedStyle("myChangeAvatarViewHeader"));
    auto* headerRow = NamedLayout<QHBoxLayout>(header, "horizontalLayout_2", -1, QMargins(15, 10, 15, 10));
    auto* title = Named<widgets::Caption>(header, "myChangeAvatarTitle");
    title->setStyleSheet(QStringLiteral("color: white;"));
    title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    headerRow->addWidget(title);
    column->addWidget(header);
    column->addItem(new QSpacerItem(21, 0, QSizePolicy::Fixed, QSizePolicy::Minimum));

    auto* middle = Named<QWidget>(background, "myChangeAvatarViewMiddle");
    auto* middleColumn = NamedLayout<QVBoxLayout>(middle, "verticalLayout_3", 0, QMargins(1, 0, 1, 0));
    auto* avatarsBackground = Named<QWidget>(middle, "myAvatarsBackground");
    avatarsBackground->setStyleSheet(QStringLiteral("QWidget#myAvatarsBackground\n{\n\tbackground: rgb(64,66,67);\n}"));
    middleColumn->addWidget(avatarsBackground);
    auto* panes = NamedLayout<QHBoxLayout>(avatarsBackground, "horizontalLayout", 0, QMargins());
    // Stretches on both sides keep whichever pane is visible in the middle. The loading and avatar
    // panes share this row, and only one is meant to show at a time.
    panes->addItem(new QSpacerItem(0, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_loadingPane = Named<QWidget>(avatarsBackground, "myAvatarsLoading");
    m_loadingPane->setStyleSheet(QStringLiteral("QWidget#myAvatarsLoading\n{\n\tbackground: rgb(64,66,67);\n}"));
    auto* loadingColumn = NamedLayout<QVBoxLayout>(m_loadingPane, "verticalLayout", 10, QMargins(0, 15, 0, 15));
    auto* ringHolder = Named<QWidget>(m_loadingPane, "widget_3");
    auto* ringRow = NamedLayout<QHBoxLayout>(ringHolder, "horizontalLayout_5", 0, QMargins());
    m_loadingLabel = Named<widgets::LoadingLabel>(ringHolder, "myLoadingLabel");
    FixSize(m_loadingLabel, 64, 64);
    m_loadingLabel->setText(Tr(kContext, "__DO_NOT_TRANSLATE__"));
    ringRow->addWidget(m_loadingLabel, 0, Qt::AlignLeft | Qt::AlignVCenter);
    loadingColumn->addWidget(ringHolder);
    auto* loadingText = Named<widgets::Label>(m_loadingPane, "label");
    loadingText->setStyleSheet(QStringLiteral("color: white;"));
    loadingText->setAlignment(Qt::AlignCenter);
    loadingText->setText(Tr(kContext, "ChangeAvatarView.LoadingAvatarsLabel"));
    loadingColumn->addWidget(loadingText);
    panes->addWidget(m_loadingPane);
    // Gets no layout here: OnPossibleAvatarsReady creates the grid for each answer it accepts.
    m_avatarsPane = Named<QWidget>(avatarsBackground, "myAvatarsPane");
    m_avatarsPane->setMinimumHeight(20);
    m_avatarsPane->setStyleSheet(QString());
    panes->addWidget(m_avatarsPane);
    panes->addItem(new QSpacerItem(0, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    column->addWidget(middle);

    auto* footer = Named<QWidget>(background, "myChangeAvatarViewFooter");
    footer->setStyleSheet(FramedStyle("myChangeAvatarViewFooter"));
    auto* footerRow = NamedLayout<QHBoxLayout>(footer, "horizontalLayout_4", -1, QMargins(15, 10, 15, 10));
    footerRow->addItem(utils::HorizontalSpacer());
    auto* close = Named<widgets::PushButton>(footer, "myCloseButton");
    FixSize(close, 85, 24);
    close->setText(Tr("AllViews", "AllViews.Close.Text"));
    close->SetClickSound(utils::Sound::OverlayClose);
    footerRow->addWidget(close);
    column->addWidget(footer);

    title->setText(Tr(kContext, "ChangeAvatarView.Caption"));
    connect(close, &QPushButton::clicked, this, &ChangeAvatarViewQt::QtSlotCloseClicked);
    // Sets the starting look only; no load begins until Refresh is called.
    ShowLoadingPane();
    return m_center;
}

void ChangeAvatarViewQt::Refresh()
{
    // A false result means that the call has been passed to the GUI thread, so this one must stop
    // here. The other methods that begin this way follow the same pattern, and nothing that
    // touches widgets or page state may come before the check.
    if (!utils::CallInGuiThread(this, &ChangeAvatarViewQt::Refresh))
        return;
    HV_ASSERT(m_center != nullptr);
    // A click disables the page until its answer arrives, so a page shown again before then has to
    // be enabled here.
    m_center->setEnabled(true);
    // The count is zero before the first answer, after a failed load and after an empty list, so
    // each of these leads to a new load at the next showing.
    if (m_avatars.Count() > 0) {
        ShowAvatarsPane();
        return;
    }
    PrepareToShow();
    ShowLoadingPane();
}

void ChangeAvatarViewQt::PrepareToShow()
{
    if (!utils::CallInGuiThread(this, &ChangeAvatarViewQt::PrepareToShow))
        return;
    // Each load gets its own model, and replacing this pointer is what makes an earlier load's
    // answers stale.
    m_possibleAvatars = SharedPtr<models::PossibleAvatarsModel>(new models::PossibleAvatarsModel());
    m_listRequest = SharedPtr<ListRequest>(new ListRequest(GetSharedPtr(), m_possibleAvatars));
    m_possibleAvatars->Ready.Subscribe(m_listRequest, &ListRequest::Ready);
    m_possibleAvatars->Fail.Subscribe(m_listRequest, &ListRequest::Failed);
    m_avatars.Clear();
    m_loadingLabel->Start();
    // Asked last, after both subscriptions, so that even an immediate answer finds its listener.
    m_profile->GetPossibleAvatars(m_possibleAvatars);
}

void ChangeAvatarViewQt::ShowAvatarsPane()
{
    // Hidden before the other pane is shown, so the row need not make room for both at once.
    m_loadingPane->hide();
    m_avatarsPane->show();
}

void ChangeAvatarViewQt::ShowLoadingPane()
{
    m_avatarsPane->hide();
    m_loadingPane->show();
}

void ChangeAvatarViewQt::OnPossibleAvatarsReady(SharedPtr<models::PossibleAvatarsModel> model)
{
    if (!utils::CallInGuiThread(this, &ChangeAvatarViewQt::OnPossibleAvatarsReady, model))
        return;
    // Compares the pointers, not the contents: if load A was replaced by load B, A's late answer
    // carries model A and stops here. The test comes after the move to the GUI thread, where the
    // pointer is written.
    if (model != m_possibleAvatars)
        return;
    // A grid left from before goes with its buttons.
    if (QLayout* old = m_avatarsPane->layout()) {
        // A widget can have only one layout, so the old grid must go before a new one is set.
        // Deleting a layout does not delete the widgets it arranges, and takeAt hands over the
        // item, so both are deleted by hand.
        while (QLayoutItem* item = old->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        delete old;
    }
    // Until this point the old Avatar objects still point at the buttons deleted above, so nothing
    // may use them in between.
    m_avatars.Clear();
    auto* grid = new QGridLayout(m_avatarsPane);
    m_avatarsPane->setContentsMargins(5, 5, 5, 5);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(1);
    for (uint32_t i = 0; i < model->avatars.Count(); ++i) {
        // Every button gets the session's own avatar model rather than a copy, so a change written
        // into it reaches all of them. With four columns, index 5 lands in row 1, column 1,
        // counting from zero.
        const SharedPtr<Avatar> avatar(new Avatar(m_user->GetUserInfo().avatar, model->avatars.At(i)));
        avatar->ClickedSignal.Subscribe(GetSharedPtr(), &ChangeAvatarViewQt::OnAvatarClicked);
        // The array keeps the Avatar alive; without it the object would go at the end of this
        // pass, and its button's click connection with it.
        m_avatars.Add(avatar);
        grid->addWidget(avatar->CreateWidget(m_avatarsPane), static_cast<int>(i) / kColumns,
                        static_cast<int>(i) % kColumns);
        m_page->updateGeometry();
    }
    ShowAvatarsPane();
}

void ChangeAvatarViewQt::OnPossibleAvatarsFailed(SharedPtr<models::PossibleAvatarsModel> model,
                                                 models::PossibleAvatarsModel::FailReason reason)
{
    // Only the signals: no widget is touched here. The check against the
    // current load reads a pointer the GUI thread writes, so it goes there.
    if (!utils::CallInGuiThread(this, &ChangeAvatarViewQt::OnPossibleAvatarsFailed, model, reason))
        return;
    // A replaced load must not raise a notice either, since its successor may still succeed.
    if (model != m_possibleAvatars)
        return;
    // Each known reason returns from the switch, so the assertion after it is reached only by a
    // value outside these cases. The avatar list stays empty, so the next Refresh tries again.
    switch (reason) {
    case models::PossibleAvatarsModel::kNoInternet:
        NetworkIssueSignal.Emit();
        return;
    case models::PossibleAvatarsModel::kServiceFailed:
        TarvoUnavailableSignal.Emit();
        return;
    }
    HV_ASSERT(false);
}

void ChangeAvatarViewQt::OnAvatarClicked(SharedPtr<models::AvatarModel> avatar)
{
    if (!utils::CallInGuiThread(this, &ChangeAvatarViewQt::OnAvatarClicked, avatar))
        return;
    // Blocks a second click while the request is under way, because the shared request model would
    // be overwritten before its answer came.
    m_center->setEnabled(false);
    utils::Sound::Play(utils::Sound::GenericClick);
    // The choice is copied rather than sent as the clicked model, because the page listens for
    // results on the request model alone.
    m_request->id = avatar->id;
    m_request->image.Set(avatar->image.Get());
    m_profile->SetAvatar(m_request);
}

void ChangeAvatarViewQt::OnSetAvatarResult(models::AvatarModel::Result result)
{
    if (!utils::CallInGuiThread(this, &ChangeAvatarViewQt::OnSetAvatarResult, result))
        return;
    // Done before looking at the result, so the page is usable again after a failure as well as
    // after a success.
    m_center->setEnabled(true);
    switch (result) {
    case models::AvatarModel::kNoInternet:
        NetworkIssueSignal.Emit();
        return;
    case models::AvatarModel::kServiceFailed:
        TarvoUnavailableSignal.Emit();
        return;
    case models::AvatarModel::kSuccess: {
        // Changed in place, not replaced, because the buttons hold this same model. After a
        // failure it is left alone, so the mark stays on the old avatar.
        const SharedPtr<models::AvatarModel> current = m_user->GetUserInfo().avatar;
        current->image.Set(m_request->image.Get());
        current->id = m_request->id;
        // The marks follow the new choice.
        for (uint32_t i = 0; i < m_avatars.Count(); ++i)
            m_avatars.At(i)->Widget()->update();
        CloseSignal.Emit();
        return;
    }
    }
    HV_ASSERT(false);
}

void ChangeAvatarViewQt::QtSlotCloseClicked()
{
    // Only announces the wish to close; a load under way is not cancelled, and its answer can
    // still fill the grid for the next showing.
    CloseSignal.Emit();
}

} // namespace launcher
