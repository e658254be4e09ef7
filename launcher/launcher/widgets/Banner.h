#pragma once

#include <QList>
#include <QPixmap>
#include <QString>
#include <QTimer>
#include <QWidget>

class QPropertyAnimation;

namespace launcher::widgets {

// The strip of advertising pictures: a group of images side by side that
// slides on to the next group every ten seconds unless the pointer rests
// on it; a click on an image tells its link.
class Banner : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int xOffset READ XOffset WRITE SetXOffset)
public:
    static constexpr int kStepIntervalMs = 10000;
    static constexpr int kSlideMs = 1000;

    struct Item {
        QPixmap pixmap;
        QString link;
    };

    explicit Banner(QWidget* parent = nullptr);

    void AddImage(const QString& imagePath, const QString& link);
    void Clear();
    void SetVisibleCount(int count) { m_visibleCount = count; }
    void SetSpacing(int spacing) { m_spacing = spacing; }

    int XOffset() const { return m_xOffset; }
    void SetXOffset(int offset);
    int CurrentIndex() const { return m_currentIndex; }
    const QTimer& StepTimer() const { return m_timer; }
    QPropertyAnimation* Slide() const { return m_slide; }
    // The images of one drawing pass in painting order, as list indices,
    // with where each begins.
    struct Placed {
        int index;
        int x;
    };
    QList<Placed> Layout() const;

    QSize sizeHint() const override;

Q_SIGNALS:
    void clicked(QString aUrl);

public Q_SLOTS:
    void QtSlotChangePixmapTimeout();
    void QtSlotChangeCurrentIndex();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QList<Item> m_items;
    int m_currentIndex = 0;
    QTimer m_timer;
    QPropertyAnimation* m_slide = nullptr;
    int m_xOffset = 0;
    bool m_hovered = false;
    int m_visibleCount = 1;
    int m_spacing = 0;
};

} // namespace launcher::widgets
