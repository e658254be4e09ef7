#pragma once

#include <QGridLayout>
#include <QMap>
#include <QVector>
#include <QWidget>

#include "hv/common/String.h"

class QVBoxLayout;

namespace launcher {

// Keeps one page centred in the space it is given; the page keeps its size.
class CenterWidget : public QWidget {
    Q_OBJECT
public:
    explicit CenterWidget(QWidget* parent = nullptr);

    void SetWidget(QWidget* child);
    QWidget* GetWidget() const { return m_child; }

Q_SIGNALS:
    void QtSignalShow();
    void QtSignalHidden();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void Center();

    QWidget* m_child = nullptr;
};

// A page of its own background with one panel of a fixed size in its
// middle; the panel's column has the pages' margins. Both are styled by
// their names.
struct PanelPage {
    CenterWidget* page;
    QWidget* panel;
    QVBoxLayout* column;
};
PanelPage MakePanelPage(QWidget* parent, const QString& pageName, const QString& panelName, QSize size,
                        int spacing);

// The dimming layer under a page shown over others.
class OverlayWidget : public QWidget {
    Q_OBJECT
public:
    OverlayWidget();

    void SetFramed(bool framed) { m_framed = framed; }
    bool IsFramed() const { return m_framed; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_framed = false;
};

// Pages by name, one shown at a time, with a history for going back. The
// set-up, AddWidget and ShowWidget may be called from any thread.
class StackWidget : public QWidget {
public:
    StackWidget(QWidget* parent, bool withOverlay);

    void AddWidget(hv::common::String name, QWidget* page);
    void ShowWidget(hv::common::String name);
    const hv::common::String& CurrentName() const { return m_current; }
    void PushCurrent();
    void ShowPrevious();
    void HideAll();
    void SetOverlayFramed(bool framed);

    QWidget* Page(const hv::common::String& name) const { return m_pages.value(name, nullptr); }
    OverlayWidget* Overlay() const { return m_overlay; }
    int HistorySize() const { return static_cast<int>(m_history.size()); }

private:
    void SetUp();

    bool m_withOverlay;
    QGridLayout* m_layout = nullptr;
    OverlayWidget* m_overlay = nullptr;
    hv::common::String m_current;
    QMap<hv::common::String, QWidget*> m_pages;
    QVector<hv::common::String> m_history;
};

} // namespace launcher
