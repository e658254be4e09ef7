#pragma once

#include <QObject>
#include <QUrl>

#include <vector>

namespace launcher::testing {

// Records what would have gone to the desktop's browser.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    std::vector<QUrl> opened;

public Q_SLOTS:
    void Open(const QUrl& url) { opened.push_back(url); }
};

} // namespace launcher::testing
