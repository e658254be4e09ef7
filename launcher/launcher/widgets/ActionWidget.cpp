/*
 * Builds one row of name, check mark and value, and reports the pointer entering and leaving it.
 * The constructor lets SetUpLayout create the labels with placeholder texts, then fills them once
 * from the action; later changes to the action do not reach the row. If a tooltip is wanted, an
 * empty child widget lies over the row, and eventFilter turns its enter and leave events into the
 * two signals and a change of background.
 */
#include "launcher/widgets/ActionWidget.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMetaObject>
#include <QPixmap>

#include "hv/common/Assert.h"
#include "launcher/utils/ViewUtils.h"
#include "launcher/widgets/Labels.h"

namespace launcher::widgets {

namespace {
// Selects by object name, so the colour applies to the background widget alone and not to the
// labels inside it. SetUpLayout starts with the same colour.
const char* const kDarkBackground = "QWidget#myActionItemBackground{background-color: rgba(0, 0, 0, 128);}";
const char* const kHoverBackground = "QWidget#myActionItemBackground{background-color: rgba(81,124,149,153);}";
const char* const kUnitsIcon = " <img src=\":/icons/tarvounits_15a\">";
} // namespace

ActionWidget::ActionWidget(hv::common::SharedPtr<models::ActionModel> action, bool withToolTip)
    : QWidget(nullptr), m_withToolTip(withToolTip), m_action(std::move(action))
{
    // Checks the member, because the parameter has already been moved from.
    HV_ASSERT(m_action);
    SetUpLayout();
    // The service's name is text, never markup.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setText(utils::StringToQString(m_action->name));
    // An action worth 50 shows "50" and the icon, or "+ 50" and the icon once completed. The value
    // label keeps Qt's automatic text format, which recognises the img tag.
    const QString units = QString::number(m_action->value) + QLatin1String(kUnitsIcon);
    if (m_action->completed) {
        m_checkIcon->setPixmap(QPixmap(QStringLiteral(":/icons/light-green-check")));
        m_value->setText(QStringLiteral("+ ") + units);
    } else {
        m_value->setText(units);
    }
    // Created after m_background and so stacked above it. Without a tooltip m_hoverArea stays null
    // and no filter is installed, so the row does not change colour either.
    if (m_withToolTip) {
        // Covers the line, so that the pointer entering and leaving it is
        // seen whatever label lies under it.
        m_hoverArea = new QWidget(this);
        m_hoverArea->move(0, 0);
        m_hoverArea->setFixedSize(size());
        m_hoverArea->installEventFilter(this);
    }
}

void ActionWidget::SetUpLayout()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("ActionItemView"));
    resize(460, 23);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setMinimumSize(100, 23);
    // 16777215 is Qt's own upper limit for a widget's size, so only the height is really bounded
    // here.
    setMaximumSize(16777215, 28);
    m_layout = new QHBoxLayout(this);
    m_layout->setSpacing(0);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setObjectName(QStringLiteral("horizontalLayout"));
    m_background = new QWidget(this);
    m_background->setObjectName(QStringLiteral("myActionItemBackground"));
    m_background->setStyleSheet(
        QStringLiteral("QWidget#myActionItemBackground\n{\n\tbackground-color: rgba(0, 0, 0, 128);\n}"));
    m_background->setAttribute(Qt::WA_StyledBackground);
    m_backgroundLayout = new QHBoxLayout(m_background);
    m_backgroundLayout->setSpacing(5);
    m_backgroundLayout->setContentsMargins(5, 0, 15, 0);
    m_backgroundLayout->setObjectName(QStringLiteral("horizontalLayout_2"));
    m_title = new Label(m_background);
    m_title->setObjectName(QStringLiteral("myTitleLabel"));
    QSizePolicy titlePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The title takes the spare width and pushes the check and the value to the right.
    titlePolicy.setHorizontalStretch(1);
    m_title->setSizePolicy(titlePolicy);
    m_title->setStyleSheet(QStringLiteral(
        "#myTitleLabel {\n\tfont-size: 11px;\n\tfont-weight: bold;\n\tcolor: white;\n}\n\n#myTitleLabel:disabled {\n"
        "\tcolor: #aaa;\n}"));
    m_title->setText(QStringLiteral("Action title"));
    m_backgroundLayout->addWidget(m_title);
    m_checkIcon = new QLabel(m_background);
    m_checkIcon->setObjectName(QStringLiteral("myCheckIconLabel"));
    m_checkIcon->setFixedSize(11, 11);
    m_backgroundLayout->addWidget(m_checkIcon);
    m_value = new Label(m_background);
    m_value->setObjectName(QStringLiteral("myValueLabel"));
    m_value->setStyleSheet(QStringLiteral(
        "#myValueLabel {\n\tfont-size: 11px;\n\tfont-weight: bold;\n\tcolor: white;\n}\n\n#myValueLabel:disabled {\n"
        "\tcolor: #aaa;\n}"));
    m_value->setText(QStringLiteral("10"));
    m_value->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_backgroundLayout->addWidget(m_value);
    m_layout->addWidget(m_background);
    m_checkIcon->setText(QString());
    QMetaObject::connectSlotsByName(this);
}

QLabel* ActionWidget::Title() const
{
    return m_title;
}

QLabel* ActionWidget::Value() const
{
    return m_value;
}

// Only watches: it returns false on each path, so the hover area still receives its events. A
// disabled row neither signals nor changes colour.
bool ActionWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_hoverArea || !isEnabled())
        return false;
    if (event->type() == QEvent::Enter) {
        // The tip holds this widget as a plain pointer, so a receiver must not use it after the
        // row is destroyed.
        Q_EMIT QtSignalShowActionToolTip(ActionToolTip{this, m_action});
        m_background->setStyleSheet(QLatin1String(kHoverBackground));
    } else if (event->type() == QEvent::Leave) {
        Q_EMIT QtSignalHideActionToolTip();
        m_background->setStyleSheet(QLatin1String(kDarkBackground));
    }
    return false;
}

} // namespace launcher::widgets
