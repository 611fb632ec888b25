#include "platform/carbon/TextCompare.h"

#include <QCollator>
#include <QLocale>
#include <QString>
#include <optional>

namespace hitoolbox {

namespace {

// The collator for these options in the system's locale. Making one is far dearer than a
// comparison, and a sort compares a list's texts hundreds of thousands of times with the same
// options: the last one made is kept until the options or the locale change.
const QCollator& collatorFor(UCCollateOptions options) {
    // The "C" locale has no collation at all (no case folding, no numbers by value); the
    // root order of English serves there.
    QLocale locale = QLocale::system();
    if (locale.language() == QLocale::C) locale = QLocale(QLocale::English, QLocale::UnitedStates);
    struct Kept {
        UCCollateOptions options = 0;
        QLocale locale;
        std::optional<QCollator> collator;
    };
    thread_local Kept kept;
    if (!kept.collator || kept.options != options || kept.locale != locale) {
        QCollator collator{locale};
        collator.setCaseSensitivity((options & kUCCollateCaseInsensitiveMask) ? Qt::CaseInsensitive
                                                                               : Qt::CaseSensitive);
        collator.setNumericMode((options & kUCCollateDigitsAsNumberMask) != 0);
        collator.setIgnorePunctuation((options & kUCCollatePunctuationSignificantMask) == 0);
        kept.collator = std::move(collator);
        kept.options = options;
        kept.locale = locale;
    }
    return *kept.collator;
}

}  // namespace

OSStatus UCCompareTextDefault(UCCollateOptions options, const char16_t* text1, unsigned long length1,
                              const char16_t* text2, unsigned long length2, bool* equivalent,
                              int32_t* order) {
    if ((!text1 && length1) || (!text2 && length2) || (!order && !equivalent)) return paramErr;
    QString a = QString::fromUtf16(text1, qsizetype(length1));
    QString b = QString::fromUtf16(text2, qsizetype(length2));
    if (options & kUCCollateComposeInsensitiveMask) {
        a = a.normalized(QString::NormalizationForm_C);
        b = b.normalized(QString::NormalizationForm_C);
    }
    if (options & kUCCollateWidthInsensitiveMask) {
        a = a.normalized(QString::NormalizationForm_KC);
        b = b.normalized(QString::NormalizationForm_KC);
    }
    int r = collatorFor(options).compare(a, b);
    if (order) *order = r < 0 ? -1 : (r > 0 ? 1 : 0);
    if (equivalent) *equivalent = r == 0;
    return noErr;
}

}  // namespace hitoolbox
