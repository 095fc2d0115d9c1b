#include "gui/letterroom.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHash>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <algorithm>

namespace gui {

namespace {

// The tallest marked capitals and the deepest descenders of the languages
// the windows show.
const QString MarkedCapitals = QStringLiteral(u"ÖÜİĞÂÎÛ");
const QString Descenders = QStringLiteral(u"ÇŞçşğgjpqy");

class WindowStyle : public QProxyStyle {
public:
    WindowStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &contents,
                           const QWidget *widget) const override
    {
        QSize size = QProxyStyle::sizeFromContents(type, option, contents, widget);
        if (type == CT_ItemViewItem) {
            // The row's text is centred in the row: room above and below.
            const auto *item = qstyleoption_cast<const QStyleOptionViewItem *>(option);
            if (item && item->features.testFlag(QStyleOptionViewItem::HasDisplay))
                size.setHeight(std::max(size.height(), QFontMetrics(item->font).height() + 2 * LetterPadding(item->font)));
        } else if (type == CT_HeaderSection) {
            const QFont font = widget ? widget->font() : QApplication::font();
            const int margins = 2 * pixelMetric(PM_HeaderMargin, option, widget);
            size.setHeight(std::max(size.height(), QFontMetrics(font).height() + 2 * LetterPadding(font) + margins));
        }
        return size;
    }

    // Qt's styles draw a header's label from a copy of the section's
    // option that has lost the header's elide mode, so a header cut its
    // text off at the border: the section cuts it to its label first.
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter, const QWidget *widget) const override
    {
        const auto *header = qstyleoption_cast<const QStyleOptionHeaderV2 *>(option);
        if (element != CE_Header || !header || header->textElideMode == Qt::ElideNone) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        QStyleOptionHeaderV2 cut = *header;
        const int room = proxy()->subElementRect(SE_HeaderLabel, header, widget).width();
        cut.text = header->fontMetrics.elidedText(header->text, header->textElideMode, room);
        QProxyStyle::drawControl(element, &cut, painter, widget);
    }
};

// Sets the line height of every block that lacks it, as part of the edit
// that made the block, so that undo and redo keep the text and its room
// together.
void KeepRoom(QTextDocument *document)
{
    const int lineHeight = RoomForLetters(document->defaultFont()).height();
    QTextBlockFormat room;
    room.setLineHeight(lineHeight, QTextBlockFormat::MinimumHeight);
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const QTextBlockFormat format = block.blockFormat();
        if (format.lineHeightType() == QTextBlockFormat::MinimumHeight && qRound(format.lineHeight()) == lineHeight)
            continue;
        QTextCursor cursor(block);
        cursor.joinPreviousEditBlock();
        cursor.mergeBlockFormat(room);
        cursor.endEditBlock();
    }
}

} // namespace

LetterRoom RoomForLetters(const QFont &font)
{
    static QHash<QString, LetterRoom> known;
    const QString key = font.key();
    if (const auto found = known.constFind(key); found != known.constEnd())
        return *found;
    const QFontMetrics metrics(font);
    // Rows of pixels above the baseline are at y < 0, below it at y >= 0.
    const LetterRoom room{std::max(metrics.ascent(), -metrics.tightBoundingRect(MarkedCapitals).top()),
                          std::max(metrics.descent(), metrics.tightBoundingRect(Descenders).bottom() + 1)};
    known.insert(key, room);
    return room;
}

int LetterPadding(const QFont &font)
{
    const QFontMetrics metrics(font);
    const LetterRoom room = RoomForLetters(font);
    return std::max({0, room.ascent - metrics.ascent(), room.descent - metrics.descent()});
}

void UseWindowStyle()
{
    if (!dynamic_cast<WindowStyle *>(QApplication::style()))
        QApplication::setStyle(new WindowStyle);
}

void GiveLinesRoom(QTextEdit *box)
{
    QTextDocument *document = box->document();
    KeepRoom(document);
    QObject::connect(document, &QTextDocument::contentsChanged, box, [document] { KeepRoom(document); });
}

} // namespace gui
