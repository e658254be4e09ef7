#pragma once

#include <QPixmap>
#include <QString>
#include <QTranslator>

#include "hv/common/Localization.h"
#include "hv/common/SharedPtr.h"
#include "hv/common/String.h"

namespace launcher::utils {

QString StringToQString(const hv::common::String& text);
// Text with an unpaired surrogate becomes the empty String.
hv::common::String QStringToString(const QString& text);

// An image path from configuration as a style sheet address: quoted, so
// that blanks, brackets and braces stay part of the path. A path holding a
// quote, a backslash or a control character could end the address and add
// rules of its own: it gives the empty text, and the caller uses no image.
QString StyleSheetImageUrl(const QString& path);

// A template's first occurrence of placeholder replaced by value; the
// others stay as they are.
QString ReplaceFirst(QString text, const char* placeholder, const QString& value);

// The picture shown until a downloaded picture is there: the translated
// loading text, centred on a transparent 320 x 200 pixmap.
QPixmap LoadingImage();

// An address as the log may show it: scheme, host, port and path. Sign-on
// addresses carry the session's token in their query, and user names or
// passwords may stand before the host: neither is written.
hv::common::String AddressForLog(const hv::common::String& address);

// Qt asks every image-format plugin about an image whose name has no
// suffix, as the resource addresses have, before its own PNG reader: each
// plugin and its decoder library is loaded for it. The start-up window's
// images are PNG, so the plugins are kept out of reach until the window is
// painted (the library paths are emptied), then the paths come back and the
// plugins are found again for the pages that follow. Both on the GUI thread.
void HoldPlugins();
void ReleasePlugins();

// The application's one translator: answers Qt's look-ups from the
// launcher's text table. A key without text shows between markers and is
// logged, so a missing translation cannot pass unnoticed.
class QTLocalization : public QTranslator {
public:
    static constexpr const char* kPlaceholderKey = "__DO_NOT_TRANSLATE__";
    static constexpr const char* kMarkerBefore = "!!!!!! ";
    static constexpr const char* kMarkerAfter = " !!!!!!!";

    explicit QTLocalization(hv::common::SharedPtr<hv::common::Localization> localization);
    ~QTLocalization() override;

    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override;
    bool isEmpty() const override;

private:
    hv::common::SharedPtr<hv::common::Localization> m_localization;
};

} // namespace launcher::utils
