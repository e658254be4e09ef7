#pragma once

#include <atomic>

class QWidget;

namespace launcher::widgets {

// The maker of a pane kind that a library above the shell provides: set
// once at start-up, before the pages are built; none makes nothing.
template <typename Pane>
class PaneMaker {
public:
    using Maker = Pane* (*)(QWidget* parent);

    static void Set(Maker maker) { s_maker = maker; }
    static Pane* Make(QWidget* parent)
    {
        const Maker maker = s_maker;
        return maker != nullptr ? maker(parent) : nullptr;
    }

private:
    static inline std::atomic<Maker> s_maker{nullptr};
};

} // namespace launcher::widgets
