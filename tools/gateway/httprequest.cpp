/*
 * Turns the bytes of an HTTP/1.x connection into whole requests, builds the replies and decodes
 * URL-encoded form bodies. Bytes gather in the reader through feed(), where parse() reads the head
 * once and then only waits for the announced body. When feed() reports Complete, take() hands the
 * request out, clears the per-request state and parses whatever follows in the buffer, so state()
 * may have changed again afterwards. A refusal is final: the reader stays Bad with its status and
 * text until it is replaced. The response and form functions keep no state of their own.
 */
#include "gateway/httprequest.h"

#include "core/cp1251.h"
#include "core/hexdigit.h"

namespace telvoro {

QList<QByteArray> HttpRequest::headerValues(QByteArrayView name) const
{
    QList<QByteArray> values;
    for (const auto &[key, value] : headers) {
        if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) == 0)
            values.append(value);
    }
    // Repeats are kept in the order they came; parse() counts them to refuse a second
    // Content-Length.
    return values;
}

QByteArray HttpRequest::path() const
{
    const qsizetype q = target.indexOf('?');
    return q < 0 ? target : target.left(q);
}

HttpRequestReader::State HttpRequestReader::feed(const QByteArray &data)
{
    // After a refusal nothing more is buffered, however much the client goes on sending.
    if (m_state == State::Bad)
        return m_state;
    m_buffer.append(data);
    // A complete request waiting for take() is not parsed again; later bytes are just stored
    // behind it.
    if (m_state == State::NeedMore)
        m_state = parse();
    return m_state;
}

HttpRequestReader::State HttpRequestReader::bad(int status, const QString &why)
{
    m_errorStatus = status;
    m_error = why;
    return State::Bad;
}

HttpRequestReader::State HttpRequestReader::parse()
{
    // A negative length means the head is still unread. Later calls skip this block and use the
    // lengths and m_current it left.
    if (m_headLength < 0) {
        // A method is a short upper-case token: anything else (a TLS
        // handshake sent to the plain port, say) is refused at once rather
        // than waited on.
        for (qsizetype i = 0; i < m_buffer.size() && m_buffer[i] != ' '; ++i) {
            // Bytes are checked even before the space has come: "PO" passes and waits, a 20-letter
            // method still passes, and a 21st letter is refused.
            if (i >= 20 || m_buffer[i] < 'A' || m_buffer[i] > 'Z')
                return bad(400, QStringLiteral("not an HTTP request"));
        }
        const qsizetype end = m_buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            if (m_buffer.size() > kMaxHead)
                return bad(413, QStringLiteral("request head too large"));
            return State::NeedMore;
        }
        // The 4 is the CR LF CR LF itself, so the body starts at this offset.
        m_headLength = end + 4;
        if (m_headLength > kMaxHead)
            return bad(413, QStringLiteral("request head too large"));

        // The last line has lost its CR LF to the cut at end, while the others still carry a CR
        // after the split, hence the endsWith checks.
        const QList<QByteArray> lines = m_buffer.left(end).split('\n');
        m_current = HttpRequest{};
        m_current.requestLine = lines.first();
        if (m_current.requestLine.endsWith('\r'))
            m_current.requestLine.chop(1);
        const QList<QByteArray> parts = m_current.requestLine.split(' ');
        if (parts.size() != 3 || parts[0].isEmpty() || parts[1].isEmpty() || !parts[2].startsWith("HTTP/1."))
            return bad(400, QStringLiteral("malformed request line"));
        m_current.method = parts[0];
        m_current.target = parts[1];
        m_current.version = parts[2];

        for (qsizetype i = 1; i < lines.size(); ++i) {
            QByteArray line = lines[i];
            if (line.endsWith('\r'))
                line.chop(1);
            // Only the first colon splits, so "Host: a:80" gives "a:80". A colon at 0 would mean
            // an empty name and is refused like a missing one.
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                return bad(400, QStringLiteral("malformed header line"));
            m_current.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
        }
        if (!m_current.headerValues("Transfer-Encoding").isEmpty())
            return bad(501, QStringLiteral("chunked bodies are not supported"));
        const QList<QByteArray> lengths = m_current.headerValues("Content-Length");
        if (lengths.size() > 1)
            return bad(400, QStringLiteral("more than one Content-Length"));
        if (lengths.size() == 1) {
            bool ok = false;
            m_bodyLength = lengths.first().toLongLong(&ok);
            if (!ok || m_bodyLength < 0)
                return bad(400, QStringLiteral("malformed Content-Length"));
            if (m_bodyLength > kMaxBody)
                return bad(413, QStringLiteral("body too large"));
        } else {
            m_bodyLength = 0;
        }
        // Room for the whole request at once: a growing buffer would take
        // up to twice the body for a while.
        m_buffer.reserve(m_headLength + m_bodyLength);
    }
    // With a head of 100 bytes and a body of 20, 119 buffered bytes still wait and 120 complete
    // the request; anything beyond belongs to the next one.
    if (m_buffer.size() < m_headLength + m_bodyLength)
        return State::NeedMore;
    return State::Complete;
}

HttpRequest HttpRequestReader::take()
{
    if (m_state != State::Complete)
        return {};
    HttpRequest request = std::move(m_current);
    const qsizetype total = m_headLength + m_bodyLength;
    request.raw = m_buffer.left(total);
    request.body = m_buffer.mid(m_headLength, m_bodyLength);
    m_buffer.remove(0, total);
    m_current = HttpRequest{};
    m_headLength = -1;
    m_bodyLength = 0;
    m_state = State::NeedMore;
    // The leftover may already hold a full request, or a bad one, and no further feed() need come
    // to notice it. An empty buffer gives NeedMore.
    m_state = parse();
    return request;
}

QByteArray HttpReason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 413:
        return "Content Too Large";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

QByteArray HttpResponse(int status, QByteArrayView contentType, QByteArrayView body,
                        const QList<std::pair<QByteArray, QByteArray>> &extraHeaders)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + HttpReason(status) + "\r\n";
    if (!contentType.isEmpty())
        out += "Content-Type: " + contentType.toByteArray() + "\r\n";
    for (const auto &[name, value] : extraHeaders)
        out += name + ": " + value + "\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    out += body.toByteArray();
    return out;
}

namespace {

QString decodeComponent(QByteArrayView in)
{
    QByteArray bytes;
    bytes.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c == '+') {
            bytes.append(' ');
        } else if (c == '%' && i + 2 < in.size() && HexDigit(in[i + 1]) >= 0 && HexDigit(in[i + 2]) >= 0) {
            // "%41" gives 4 * 16 + 1 = 65, the letter A; the loop's own step then passes the
            // second digit.
            bytes.append(char(HexDigit(in[i + 1]) * 16 + HexDigit(in[i + 2])));
            i += 2;
        } else {
            bytes.append(c);  // a stray '%' stays, as browsers' decoders keep it
        }
    }
    return Cp1251::decode(bytes);
}

}  // namespace

QList<std::pair<QString, QString>> DecodeFormBody(QByteArrayView body)
{
    QList<std::pair<QString, QString>> fields;
    // Split before decoding, so an escaped %26 or %3D inside a value is not taken for a separator.
    const QList<QByteArray> parts = body.toByteArray().split('&');
    for (const QByteArray &part : parts) {
        if (part.isEmpty())
            continue;
        const qsizetype eq = part.indexOf('=');
        if (eq < 0)
            fields.append({decodeComponent(part), QString()});
        else
            fields.append({decodeComponent(part.left(eq)), decodeComponent(part.mid(eq + 1))});
    }
    return fields;
}

}  // namespace telvoro
