/*
 * Turns a Gmail message into database records and converts between inline images and their URLs.
 * parse() walks the MIME tree once, gathering bodies and attachments in a Walk, then uses the
 * references found in the HTML both to mark images as inline and to replace the references with
 * URLs from CidURL::make(). CidURL::parse() takes such a URL apart again into message id and
 * Content-ID. The attachment list must keep its order throughout, because references name
 * attachments by index.
 */
#include "GmailParser.h"

#include "CidReferences.h"

#include "message/BodyText.h"
#include "message/EmailAddress.h"
#include "message/HTMLText.h"
#include "message/TextCategories.h"
#include "runtime/DecimalText.h"

#include <QHash>
#include <QStringDecoder>

namespace {

// Strips any mix of angle brackets and spaces from both ends and leaves inner ones: "<img1@host>"
// gives "img1@host". A value made only of these characters gives an empty text, which the caller
// still treats as a present Content-ID.
QString trimmedContentId(const QString &value)
{
    qsizetype begin = 0;
    qsizetype end = value.size();
    auto trimmable = [](QChar c) { return c == u'<' || c == u'>' || c == u' '; };
    while (begin < end && trimmable(value.at(begin)))
        ++begin;
    while (end > begin && trimmable(value.at(end - 1)))
        --end;
    return value.mid(begin, end - begin);
}

// The bodies and attachments found so far by the walk of one message.
struct Walk {
    QString messageId;
    std::optional<QString> html;
    std::optional<QString> plain;
    QList<AttachmentRecord> attachments;
};

void visit(const GmailPart &part, Walk &walk)
{
    // Lower-cased once here, since the comparisons below are case-sensitive while MIME types and
    // dispositions are not.
    const QString mimeType = part.mimeType.value_or(QString()).toLower();
    const QString disposition = part.header(u"Content-Disposition").value_or(QString()).toLower();
    std::optional<QString> contentId;
    if (const auto header = part.header(u"Content-ID"))
        contentId = trimmedContentId(*header);
    const QString filename = part.filename.value_or(QString());
    const bool hasFilename = !filename.isEmpty();

    // An attachment id sends the part down this branch whatever its type, so a text part that has
    // one never becomes a body.
    if (part.body && part.body->attachmentId) {
        // The first rule that applies decides. An explicit inline disposition wins; a part without
        // a Content-ID is then a plain attachment; an unnamed part with one is inline even if its
        // disposition says attachment; a named image with one is inline unless its disposition
        // says attachment; other named parts are not inline.
        bool isInline;
        if (disposition.startsWith(u"inline"))
            isInline = true;
        else if (!contentId)
            isInline = false;
        else if (!hasFilename)
            isInline = true;
        else if (mimeType.startsWith(u"image/"))
            isInline = !disposition.startsWith(u"attachment");
        else
            isInline = false;
        // A part with neither a name nor a reason to be inline is dropped from the list.
        if (hasFilename || isInline) {
            AttachmentRecord attachment;
            attachment.id = std::nullopt;
            attachment.messageId = walk.messageId;
            attachment.attachmentId = *part.body->attachmentId;
            attachment.filename = hasFilename ? filename : contentId ? *contentId : QStringLiteral("inline");
            attachment.mimeType = part.mimeType;
            attachment.sizeBytes = part.body->size.value_or(0);
            attachment.contentId = contentId;
            attachment.isInline = isInline;
            walk.attachments.append(std::move(attachment));
        }
    } else if (part.body && part.body->data && !hasFilename && !disposition.startsWith(u"attachment")) {
        // The first part of each type in walk order wins; later ones are ignored. The optional is
        // tested rather than its text, so an empty first body still keeps its place.
        if (mimeType == u"text/html" && !walk.html)
            walk.html = BodyText::decode(*part.body->data, BodyText::charset(part));
        else if (mimeType == u"text/plain" && !walk.plain)
            walk.plain = BodyText::decode(*part.body->data, BodyText::charset(part));
    }
}

// Depth first, each part before its children, children in order. An
// explicit stack rather than recursion, so that no tree is too deep.
void walkTree(const GmailPart &root, Walk &walk)
{
    // The stack holds pointers into the caller's message, which must stay unchanged during the
    // walk.
    QList<const GmailPart *> stack{&root};
    while (!stack.isEmpty()) {
        const GmailPart *part = stack.takeLast();
        visit(*part, walk);
        if (part->parts) {
            // Pushed in reverse because the stack is taken from its end: children A, B, C go on as
            // C, B, A, so A and its whole subtree are visited before B.
            for (auto it = part->parts->crbegin(); it != part->parts->crend(); ++it)
                stack.append(&*it);
        }
    }
}

int hexValue(char16_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Percent-decoding to UTF-8 text; absent on a broken escape or bytes that
// are not UTF-8.
std::optional<QString> percentDecoded(QStringView text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i] != u'%') {
            const qsizetype start = i;
            // A literal run is converted in one piece, so a surrogate pair inside it is not split.
            while (i < text.size() && text[i] != u'%')
                ++i;
            bytes.append(text.mid(start, i - start).toUtf8());
            continue;
        }
        // Two characters must follow the percent sign: "%4" has size 2 and fails at i = 0, while
        // "%41" has size 3 and passes.
        if (i + 2 >= text.size())
            return std::nullopt;
        const int high = hexValue(text[i + 1].unicode());
        const int low = hexValue(text[i + 2].unicode());
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.append(char(high * 16 + low));
        i += 3;
    }
    // Decoding waits until every byte is collected, since one character may span several escapes,
    // as in "%C3%A9". Stateless makes a sequence cut off at the end an error, and assigning to a
    // QString runs the conversion before hasError() is asked.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = utf8.decode(bytes);
    if (utf8.hasError())
        return std::nullopt;
    return decoded;
}

// `text` with each of its references, from the left, replaced by the URL of
// the attachment it names; a reference that overlaps one replaced before it
// stays as it is.
QString rewritten(const QString &text, const QList<CidReferences::Reference> &references, const QString &messageId,
                  const QList<AttachmentRecord> &attachments)
{
    if (references.isEmpty())
        return text;
    // URLs by attachment index, so an image referenced repeatedly is encoded once.
    QHash<int, QString> urls;
    QString out;
    qsizetype copied = 0;
    for (const CidReferences::Reference &reference : references) {
        // `copied` is the end of the text already consumed. After a reference at 10 of length 8 it
        // is 18, so one at 14 is skipped. This relies on the references coming in ascending
        // position.
        if (reference.at < copied)
            continue;
        auto url = urls.find(reference.attachment);
        // The Content-ID is dereferenced unchecked: every reference must name an attachment that
        // has one.
        if (url == urls.end())
            url = urls.insert(reference.attachment, CidURL::make(messageId, *attachments.at(reference.attachment).contentId));
        out.append(QStringView(text).mid(copied, reference.at - copied));
        out.append(*url);
        copied = reference.at + reference.length;
    }
    out.append(QStringView(text).mid(copied));
    return out;
}

} // namespace

namespace GmailParser {

qint64 internalDate(const std::optional<QString> &text)
{
    return text ? parseDecimalInt64(*text).value_or(0) : 0;
}

QString rewriteInlineImages(const QString &html, const QString &messageId, const QList<AttachmentRecord> &attachments)
{
    return rewritten(html, CidReferences(attachments, html).list(), messageId, attachments);
}

ParsedMessage parse(const GmailMessage &gmail)
{
    Walk walk;
    walk.messageId = gmail.id;
    if (gmail.payload)
        walkTree(*gmail.payload, walk);

    std::optional<QString> html = walk.html;
    if (html) {
        // One pass over the body finds every reference, for the promotion of
        // the images it shows and for the rewrite.
        const CidReferences references(walk.attachments, *html);
        // Must run before hasAttachments is computed below, which counts what is not inline. An
        // image the body shows stops counting as an attachment; a referenced file of another type
        // still counts, though its reference is rewritten too.
        for (qsizetype i = 0; i < walk.attachments.size(); ++i) {
            AttachmentRecord &attachment = walk.attachments[i];
            if (attachment.isInline || !references.named().at(i))
                continue;
            if (attachment.mimeType.value_or(QString()).toLower().startsWith(u"image/"))
                attachment.isInline = true;
        }
        html = rewritten(*html, references.list(), gmail.id, walk.attachments);
    }

    auto header = [&gmail](QStringView name) -> std::optional<QString> {
        if (!gmail.payload)
            return std::nullopt;
        return gmail.payload->header(name);
    };

    MessageRecord m;
    m.id = gmail.id;
    m.threadId = gmail.threadId;
    m.historyId = gmail.historyId;
    m.internalDate = internalDate(gmail.internalDate);
    if (const auto from = header(u"From")) {
        if (const auto address = EmailAddress::parse(*from)) {
            m.fromName = address->name;
            m.fromEmail = address->email;
        }
    }
    m.toRecipients = header(u"To");
    m.ccRecipients = header(u"Cc");
    m.bccRecipients = header(u"Bcc");
    m.replyTo = header(u"Reply-To");
    m.subject = header(u"Subject");
    if (gmail.snippet)
        m.snippet = HTMLText::decodeEntities(*gmail.snippet);
    m.bodyHtml = html;
    // A plain part is used even when empty; only its absence makes the text be derived from the
    // HTML, whose references are already rewritten by then.
    if (walk.plain)
        m.bodyPlain = walk.plain;
    else if (html)
        m.bodyPlain = HTMLText::strip(*html);
    m.sizeBytes = gmail.sizeEstimate.value_or(0);
    m.rfcMessageId = header(u"Message-ID");
    m.inReplyTo = header(u"In-Reply-To");
    m.referencesHeader = header(u"References");
    m.hasAttachments = std::any_of(walk.attachments.cbegin(), walk.attachments.cend(),
                                   [](const AttachmentRecord &a) { return !a.isInline; });
    if (gmail.quoteTrim && gmail.quoteTrim->trimmed) {
        // The trimmed HTML is a text of its own, so positions found in the full body do not fit it
        // and it is scanned afresh.
        m.bodyTrimmed = html ? rewriteInlineImages(*gmail.quoteTrim->trimmed, gmail.id, walk.attachments)
                             : *gmail.quoteTrim->trimmed;
    }
    // Set whenever a trim result came with the message, even one without trimmed text, so
    // "checked, nothing trimmed" differs from "not checked".
    m.quoteChecked = gmail.quoteTrim.has_value();

    ParsedMessage parsed;
    parsed.message = std::move(m);
    parsed.labelIds = gmail.labelIds.value_or(QStringList());
    // Moved last, because the rewriting and the attachment test above still read the list.
    parsed.attachments = std::move(walk.attachments);
    return parsed;
}

} // namespace GmailParser

namespace CidURL {

// Letters, marks and numbers stay as they are, even outside ASCII; other characters become the
// escapes of their UTF-8 bytes, so "a@b" gives "a%40b". If the Content-ID holds a lone surrogate,
// the whole of it goes into the URL unencoded.
QString make(const QString &messageId, const QString &contentId)
{
    QString encoded;
    encoded.reserve(contentId.size() * 3);
    const QChar *s = contentId.constData();
    const qsizetype n = contentId.size();
    bool failed = false;
    for (qsizetype i = 0; i < n && !failed; ++i) {
        char32_t code = s[i].unicode();
        qsizetype width = 1;
        // A surrogate pair is classified as one code point and copied or escaped as a whole.
        if (s[i].isHighSurrogate() && i + 1 < n && s[i + 1].isLowSurrogate()) {
            code = QChar::surrogateToUcs4(s[i], s[i + 1]);
            width = 2;
        } else if (s[i].isSurrogate()) {
            failed = true; // a lone surrogate has no UTF-8 form
            break;
        }
        if (isLetterMarkOrNumber(code)) {
            encoded.append(s + i, width);
        } else {
            const QByteArray utf8 = QString(s + i, width).toUtf8();
            for (char byte : utf8) {
                static const char digits[] = "0123456789ABCDEF";
                encoded.append(u'%');
                encoded.append(QLatin1Char(digits[(uchar(byte) >> 4) & 0xF]));
                encoded.append(QLatin1Char(digits[uchar(byte) & 0xF]));
            }
        }
        i += width - 1;
    }
    return QString(scheme) + QStringLiteral("://") + messageId + u'/' + (failed ? contentId : encoded);
}

std::optional<Parsed> parse(const QString &url)
{
    const qsizetype colon = url.indexOf(u':');
    // The scheme is compared with letter case, so "QUERNHOLD-CID" is refused.
    if (colon < 0 || QStringView(url).left(colon) != scheme)
        return std::nullopt;
    const QStringView rest = QStringView(url).mid(colon + 1);
    if (!rest.startsWith(u"//"))
        return std::nullopt;
    const QStringView afterSlashes = rest.mid(2);
    qsizetype authorityEnd = 0;
    while (authorityEnd < afterSlashes.size() && afterSlashes[authorityEnd] != u'/' && afterSlashes[authorityEnd] != u'?'
           && afterSlashes[authorityEnd] != u'#')
        ++authorityEnd;
    QStringView host = afterSlashes.left(authorityEnd);
    // User information and port are cut off, so "u@id:80" leaves "id" as the message id.
    if (const qsizetype at = host.lastIndexOf(u'@'); at >= 0)
        host = host.mid(at + 1);
    if (const qsizetype portColon = host.lastIndexOf(u':'); portColon >= 0)
        host = host.left(portColon);
    if (host.isEmpty())
        return std::nullopt;

    QStringView path = afterSlashes.mid(authorityEnd);
    qsizetype pathEnd = 0;
    while (pathEnd < path.size() && path[pathEnd] != u'?' && path[pathEnd] != u'#')
        ++pathEnd;
    path = path.left(pathEnd);
    // Outer slashes are trimmed before decoding, so a slash that make() escaped as "%2F" at either
    // end of a Content-ID survives.
    while (path.startsWith(u'/'))
        path = path.mid(1);
    while (path.endsWith(u'/'))
        path.chop(1);
    const auto contentId = percentDecoded(path);
    if (!contentId || contentId->isEmpty())
        return std::nullopt;
    return Parsed{host.toString(), *contentId};
}

std::optional<Parsed> parse(const QUrl &url)
{
    // The fully encoded form keeps the escapes in place for the text overload to decode.
    return parse(url.toString(QUrl::FullyEncoded));
}

} // namespace CidURL
