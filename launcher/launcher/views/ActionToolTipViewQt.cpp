/*
 * Builds a fixed-size tooltip page and fills it from an action model. CreateWidget makes the page
 * and the loading picture and must come before the setters, which write to its labels. SetAction
 * moves the image subscription to the new action, writes the texts and passes the current image
 * path to SetImage; later changes come through OnImageChanged, which drops outdated paths. The
 * setters and the change handler move themselves to the GUI thread first, so the view's state is
 * changed there.
 */
#include "launcher/views/ActionToolTipViewQt.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSpacerItem>
#include <QVBoxLayout>

#include "launcher/utils/FormBuilding.h"
#include "launcher/utils/QTSafeGuard.h"
#include "launcher/utils/ViewUtils.h"
#include "launcher/widgets/Labels.h"

namespace launcher {

using hv::common::SharedPtr;
using hv::common::String;
using utils::Named;
using utils::NamedLayout;

// Builds the tree from the outside in: page, coloured background, then widget_2 with the name
// above a row of picture and description. Of the 210 pixels of width, 10 go to widget_2's margins,
// 80 to the picture and 10 to the description's margins, which leaves 110 for the wrapped text.
void Ui_ActionToolTipView::setupUi(QWidget* ActionToolTipView)
{
    ActionToolTipView->setObjectName(QStringLiteral("ActionToolTipView"));
    ActionToolTipView->resize(210, 95);
    // Equal minimum and maximum fix the size, so long texts cannot stretch the page.
    ActionToolTipView->setMinimumSize(210, 95);
    ActionToolTipView->setMaximumSize(210, 95);
    // The selector names the object, so the half-transparent colour applies to the page alone and
    // is not painted again by each child.
    ActionToolTipView->setStyleSheet(
        QStringLiteral("QWidget#ActionToolTipView\n{\n\tbackground-color: rgba(0, 0, 0, 128);\n}"));
    verticalLayout = NamedLayout<QVBoxLayout>(ActionToolTipView, "verticalLayout", 0, QMargins());
    myActionToolTipBackground = Named<QWidget>(ActionToolTipView, "myActionToolTipBackground");
    myActionToolTipBackground->setStyleSheet(
        QStringLiteral("QWidget#myActionToolTipBackground\n{\n\tbackground-color: rgba(81,124,149,153)\n}"));
    horizontalLayout = NamedLayout<QHBoxLayout>(myActionToolTipBackground, "horizontalLayout", 0, QMargins());
    widget_2 = Named<QWidget>(myActionToolTipBackground, "widget_2");
    verticalLayout_3 = NamedLayout<QVBoxLayout>(widget_2, "verticalLayout_3", 0, QMargins(5, 5, 5, 5));
    myNameLabel = Named<widgets::Label>(widget_2, "myNameLabel");
    myNameLabel->setStyleSheet(QStringLiteral("font-size: 11px;\nfont-weight: bold;\ncolor: white;\n"));
    myNameLabel->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignVCenter);
    // Names and descriptions come from the service: text, never markup.
    myNameLabel->setTextFormat(Qt::PlainText);
    verticalLayout_3->addWidget(myNameLabel);
    verticalLayout_3->addItem(utils::VerticalSpacer());
    widget_3 = Named<QWidget>(widget_2, "widget_3");
    horizontalLayout_2 = NamedLayout<QHBoxLayout>(widget_3, "horizontalLayout_2", 0, QMargins());
    widget_4 = Named<QWidget>(widget_3, "widget_4");
    widget_4->setMinimumSize(80, 0);
    widget_4->setMaximumSize(80, utils::kMaxWidgetSize);
    verticalLayout_4 = NamedLayout<QVBoxLayout>(widget_4, "verticalLayout_4", 0, QMargins());
    myImageLabel = Named<QLabel>(widget_4, "myImageLabel");
    myImageLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // SetImage scales pictures to this label's size, so these numbers also set the picture's
    // bounds.
    myImageLabel->setMinimumSize(80, 60);
    myImageLabel->setMaximumSize(80, 60);
    myImageLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    verticalLayout_4->addWidget(myImageLabel);
    horizontalLayout_2->addWidget(widget_4);
    widget = Named<QWidget>(widget_3, "widget");
    verticalLayout_2 = NamedLayout<QVBoxLayout>(widget, "verticalLayout_2", 0, QMargins(5, 0, 5, 0));
    myDescriptionLabel = Named<widgets::Label>(widget, "myDescriptionLabel");
    myDescriptionLabel->setStyleSheet(QStringLiteral("color: white;\nfont-weight: normal;\n"));
    myDescriptionLabel->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignTop);
    myDescriptionLabel->setWordWrap(true);
    myDescriptionLabel->setTextFormat(Qt::PlainText);
    verticalLayout_2->addWidget(myDescriptionLabel);
    horizontalLayout_2->addWidget(widget);
    verticalLayout_3->addWidget(widget_3);
    verticalLayout_3->addItem(utils::VerticalSpacer());
    horizontalLayout->addWidget(widget_2);
    verticalLayout->addWidget(myActionToolTipBackground);
    // Comes after the labels are made, since it writes to them without a check.
    retranslateUi(ActionToolTipView);
    QMetaObject::connectSlotsByName(ActionToolTipView);
}

void Ui_ActionToolTipView::retranslateUi(QWidget* ActionToolTipView)
{
    ActionToolTipView->setWindowTitle(QString());
    // Filler texts; SetAction replaces the name and description, and a pixmap replaces the
    // picture's text.
    myNameLabel->setText(QStringLiteral("Name"));
    myImageLabel->setText(QStringLiteral("IMAGE"));
    myDescriptionLabel->setText(QStringLiteral("Description"));
}

ActionToolTipViewQt::~ActionToolTipViewQt() = default;

QWidget* ActionToolTipViewQt::CreateWidget(QWidget* parent)
{
    // A repeated call gives the same page and ignores its parent argument, so pointers held to the
    // labels stay valid.
    if (m_page != nullptr)
        return m_page;
    m_page = new QWidget(parent);
    m_ui.setupUi(m_page);
    myLoadingImage = utils::LoadingImage();
    return m_page;
}

void ActionToolTipViewQt::SetAction(SharedPtr<models::ActionModel> action)
{
    // From another thread, CallInGuiThread runs this same method on the GUI thread, waits and
    // gives false, so the outer call has nothing left to do. The action must not be null.
    if (!utils::CallInGuiThread(this, &ActionToolTipViewQt::SetAction, action))
        return;
    // Without this the previous action's image would go on notifying the view. Setting the same
    // action twice also ends with one subscription, not two.
    if (myCurrentAction)
        myCurrentAction->image.Changed.Unsubscribe(GetSharedPtr());
    // Subscribed before image.Get() is read below, so that a picture arriving in between is still
    // reported.
    action->image.Changed.Subscribe(GetSharedPtr(), &ActionToolTipViewQt::OnImageChanged);
    myCurrentAction = action;
    m_ui.myDescriptionLabel->setText(utils::StringToQString(action->description));
    m_ui.myNameLabel->setText(utils::StringToQString(action->name));
    SetImage(action->image.Get());
}

void ActionToolTipViewQt::SetImage(String path)
{
    if (!utils::CallInGuiThread(this, &ActionToolTipViewQt::SetImage, path))
        return;
    // An empty path means that no picture is there yet. A file that cannot be read gives a null
    // pixmap, which clears the label instead of being scaled. Proportions are kept: the 320 x 200
    // loading picture becomes 80 x 50 in the 80 x 60 label, and a 160 x 60 picture becomes 80 x
    // 30.
    const QPixmap picture = path.IsEmpty() ? myLoadingImage : QPixmap(utils::StringToQString(path));
    m_ui.myImageLabel->setPixmap(picture.isNull() ? QPixmap()
                                                  : picture.scaled(m_ui.myImageLabel->width(),
                                                                   m_ui.myImageLabel->height(), Qt::KeepAspectRatio,
                                                                   Qt::SmoothTransformation));
}

void ActionToolTipViewQt::OnImageChanged(String path)
{
    if (!utils::CallInGuiThread(this, &ActionToolTipViewQt::OnImageChanged, path))
        return;
    // A delivery posted before the pointer moved on belongs to another action.
    if (!myCurrentAction || myCurrentAction->image.Get() != path)
        return;
    // The check also covers one action whose image changes twice: if the first path is handled
    // after the second was set, it no longer matches and is dropped.
    SetImage(path);
}

} // namespace launcher
