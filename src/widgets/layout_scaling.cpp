#include "widgets/layout_scaling.h"

#include "widgets/labeled_edit.h"

#include <QFontMetrics>
#include <QWidget>

namespace tamblewick {
namespace {

// value * numerator / denominator, rounded to nearest with halves away from zero.
int mulDiv(int value, int numerator, int denominator) noexcept
{
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator : (product - half) / denominator);
}

// The character height in pixels that goes with the stored layouts' text height of 16.
constexpr int designCharacterHeight = 13;
// How many pixels larger than designed a standing-in face may be taken.
constexpr int maxSizeCorrection = 3;

} // namespace

LayoutScale LayoutScale::of(const QFont& font)
{
    // A line of text is as high as the font's ascent and descent together, whatever its characters.
    return LayoutScale(QFontMetrics(font).height());
}

int LayoutScale::apply(int designed) const noexcept
{
    return mulDiv(designed, actual_, designedTextHeight);
}

QRect LayoutScale::apply(const QRect& designed) const noexcept
{
    return {apply(designed.x()), apply(designed.y()), apply(designed.width()), apply(designed.height())};
}

QSize LayoutScale::apply(const QSize& designed) const noexcept
{
    return {apply(designed.width()), apply(designed.height())};
}

void applyDesignFont(QWidget& window, int designedPixelHeight)
{
    // Families of the same widths as the classic "MS Sans Serif", where it is missing; without any
    // of them the system's sans-serif choice stands in.
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Liberation Sans"),
                                QStringLiteral("Arimo"), QStringLiteral("Arial")});
    QFont font = window.font();
    font.setStyleHint(QFont::SansSerif);
    // A face that stands in has its own proportions: it is taken at the size, a few pixels larger at
    // most, at which its text is as high at 96 dpi as the designed face's, so that the stored layout
    // keeps its size and only the screen's dpi scales it.
    const int designedTextHeight = mulDiv(LayoutScale::designedTextHeight, designedPixelHeight, designCharacterHeight);
    int pixelHeight = designedPixelHeight;
    for (int candidate = designedPixelHeight; candidate <= designedPixelHeight + maxSizeCorrection; ++candidate) {
        font.setPixelSize(candidate);
        if (QFontMetrics(font).height() >= designedTextHeight) {
            pixelHeight = candidate;
            break;
        }
    }
    font.setPixelSize(mulDiv(pixelHeight, window.logicalDpiY(), 96));
    window.setFont(font);
}

LayoutScale scaleStoredLayout(QWidget& window)
{
    const LayoutScale scale = LayoutScale::of(window.font());
    // The controls of the stored layout carry names; the attached labels of the labelled edit
    // fields do not: they follow their fields.
    for (QWidget* const control : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!control->objectName().isEmpty())
            control->setGeometry(scale.apply(control->geometry()));
    }
    for (TLabeledEdit* const edit : window.findChildren<TLabeledEdit*>(Qt::FindDirectChildrenOnly))
        edit->placeLabel();
    window.setFixedSize(scale.apply(window.size()));
    return scale;
}

} // namespace tamblewick
