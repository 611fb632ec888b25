#include "platform/carbon/TextCompare.h"

#include <QCollator>
#include <QLocale>
#include <QString>

namespace hitoolbox {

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
    // The "C" locale has no collation at all (no case folding, no numbers by value); the
    // root order of English serves there.
    QLocale locale = QLocale::system();
    if (locale.language() == QLocale::C) locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator{locale};
    collator.setCaseSensitivity((options & kUCCollateCaseInsensitiveMask) ? Qt::CaseInsensitive : Qt::CaseSensitive);
    collator.setNumericMode((options & kUCCollateDigitsAsNumberMask) != 0);
    collator.setIgnorePunctuation((options & kUCCollatePunctuationSignificantMask) == 0);
    int r = collator.compare(a, b);
    if (order) *order = r < 0 ? -1 : (r > 0 ? 1 : 0);
    if (equivalent) *equivalent = r == 0;
    return noErr;
}

}  // namespace hitoolbox
