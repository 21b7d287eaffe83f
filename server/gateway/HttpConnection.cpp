/*
 * Runs one HTTP/1.x connection as a state machine. In Head it collects and parses the request
 * head, in Body it reads exactly Content-Length bytes, in Handling it waits for respond after
 * requestReady, and in Draining it discards input after a closing response. readAvailable drives
 * Head and Body and is entered again after each response, so pipelined bytes already buffered are
 * parsed next. A single timer holds the idle, request or linger deadline of the current state.
 */
#include "HttpConnection.h"

#include <QDebug>
#include <QTcpSocket>
#include <QUrl>

#include <algorithm>
#include <optional>

namespace sapor::gateway {

namespace {

// Bytes Qt keeps read ahead of the parser: while a request is being handled the rest waits in
// the kernel, not in the gateway.
constexpr qint64 kSocketReadAhead = 64 * 1024;

// Accepts only 1 to 18 ASCII digits, so toLongLong cannot overflow and signs or spaces are
// refused.
std::optional<qint64> parseLength(const QByteArray& text)
{
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    return text.toLongLong();
}

// Rejects control bytes, space, DEL, non-ASCII bytes and the HTTP separators; an empty text is not
// a token.
bool isToken(const QByteArray& text)
{
    return !text.isEmpty() && std::none_of(text.begin(), text.end(), [](char c) {
        return c <= ' ' || c >= 127 || QByteArrayView("()<>@,;:\\\"/[]?={}").contains(c);
    });
}

} // namespace

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

HttpConnection::HttpConnection(QTcpSocket* socket, const HttpLimits& limits, QObject* parent)
    : QObject(parent), m_socket(socket), m_limits(limits)
{
    // Reparented so the socket is destroyed with this object, which deletes itself once the peer
    // disconnects.
    m_socket->setParent(this);
    m_socket->setReadBufferSize(kSocketReadAhead);
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, &HttpConnection::onDeadline);
    connect(m_socket, &QTcpSocket::readyRead, this, &HttpConnection::readAvailable);
    connect(m_socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
}

void HttpConnection::start()
{
    m_deadline.start(m_limits.idleTimeoutMs);
    readAvailable();
}

void HttpConnection::readAvailable()
{
    // Input is only discarded once a closing response has gone out.
    if (m_state == State::Draining) {
        m_socket->skip(m_socket->bytesAvailable());
        return;
    }
    while (m_state == State::Head || m_state == State::Body) {
        if (m_state == State::Head) {
            const qsizetype headEnd = m_buffer.indexOf("\r\n\r\n");
            if (headEnd >= 0) {
                parseHead(headEnd);
                continue;
            }
            if (m_buffer.size() > m_limits.maxHeadBytes)
                return refuse(431, QStringLiteral("Request header fields too large"));
            // Never reads beyond maxHeadBytes + 4, so a head of exactly the limit plus its blank
            // line fits; a buffer past the limit with no terminator is refused above, e.g. 32769
            // bytes at the default limit.
            const QByteArray more = m_socket->read(m_limits.maxHeadBytes + 4 - m_buffer.size());
            if (more.isEmpty())
                return;
            // The first byte of a request swaps the idle deadline for the request deadline.
            if (m_buffer.isEmpty())
                m_deadline.start(m_limits.requestTimeoutMs);
            m_buffer += more;
        } else if (m_buffer.size() >= m_bodyLength) {
            finishRequest();
        } else {
            // Only the missing body bytes are read, so a pipelined next request stays in the
            // socket.
            const QByteArray more = m_socket->read(m_bodyLength - m_buffer.size());
            if (more.isEmpty())
                return;
            m_buffer += more;
        }
    }
}

void HttpConnection::parseHead(qsizetype headEnd)
{
    // The terminator search can run up to four bytes past the limit, so the head size is checked
    // again here.
    if (headEnd + 4 > m_limits.maxHeadBytes)
        return refuse(431, QStringLiteral("Request header fields too large"));
    // Lines are split on LF and a trailing CR is removed, so bare-LF lines inside the head are
    // accepted.
    QList<QByteArray> lines = m_buffer.left(headEnd).split('\n');
    m_buffer.remove(0, headEnd + 4);
    for (QByteArray& line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    // Empty lines before a request line are allowed (left over from a previous request).
    while (!lines.isEmpty() && lines.first().isEmpty())
        lines.removeFirst();
    if (lines.isEmpty())
        return refuse(400, QStringLiteral("Empty request"));
    if (lines.size() - 1 > m_limits.maxHeaderCount)
        return refuse(431, QStringLiteral("Too many request header fields"));

    const QList<QByteArray> requestLine = lines.first().split(' ');
    // Only origin-form targets are taken; prefixing a scheme and host lets QUrl split path and
    // query, and anything else yields an invalid URL.
    const QUrl url = requestLine.size() == 3 && requestLine[1].startsWith('/')
                         ? QUrl::fromEncoded("http://gateway" + requestLine[1])
                         : QUrl();
    // A valid URL implies three parts, so requestLine[2] exists whenever it is read.
    if (!isToken(requestLine.value(0)) || !url.isValid()
        || (requestLine[2] != "HTTP/1.1" && requestLine[2] != "HTTP/1.0"))
        return refuse(400, QStringLiteral("Malformed request line"));

    m_request = HttpRequest{};
    m_request.method = requestLine[0];
    m_request.path = url.path();
    m_request.query = HttpRequest::parseQuery(url.query(QUrl::FullyEncoded).toUtf8());
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        const QByteArray name = lines[i].left(colon);
        if (colon <= 0 || !isToken(name))
            return refuse(400, QStringLiteral("Malformed header field"));
        m_request.headers.append({name, lines[i].mid(colon + 1).trimmed()});
    }

    const QByteArray connection = m_request.header("connection").toLower();
    // HTTP/1.0 closes unless keep-alive is asked for, and HTTP/1.1 keeps the connection unless
    // close is; both are substring tests on the lower-cased header.
    m_closeAfterResponse = requestLine[2] == "HTTP/1.0" ? !connection.contains("keep-alive") : connection.contains("close");
    if (!m_request.header("transfer-encoding").isEmpty())
        return refuse(411, QStringLiteral("A request body needs a Content-Length"));
    const QByteArray lengthText = m_request.header("content-length");
    const std::optional<qint64> length = lengthText.isEmpty() ? std::optional<qint64>(0) : parseLength(lengthText);
    if (!length)
        return refuse(400, QStringLiteral("Malformed Content-Length"));
    if (*length > m_limits.maxBodyBytes)
        return refuse(413, QStringLiteral("Payload too large"));
    // Sent only after the size checks, so an oversized body is refused before the client sends it.
    if (*length > 0 && m_request.header("expect").toLower() == "100-continue")
        m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
    m_bodyLength = *length;
    m_state = State::Body;
}

void HttpConnection::finishRequest()
{
    // Bytes past the body stay in the buffer as the start of the next request.
    m_request.body = m_buffer.left(m_bodyLength);
    m_buffer.remove(0, m_bodyLength);
    m_state = State::Handling;
    // Handler time is not bounded by the deadline.
    m_deadline.stop();
    emit requestReady(m_request);
}

void HttpConnection::respond(const HttpResponse& response)
{
    // Ignored unless a request is waiting for its answer.
    if (m_state != State::Handling)
        return;
    write(response, m_closeAfterResponse);
    if (m_state == State::Handling)
        awaitNextRequest();
}

void HttpConnection::refuse(int status, const QString& message)
{
    qInfo().noquote() << QStringLiteral("[gateway] refused a request: %1 %2").arg(status).arg(message);
    write(gatewayError(status, message), true);
}

void HttpConnection::write(const HttpResponse& response, bool close)
{
    // Content-Length and Connection are always added after the response's own headers.
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    head += close ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
    m_socket->write(head);
    m_socket->write(response.body);
    if (!close)
        return;
    // The rest of the input is read and dropped until the client closes or the linger time
    // ends: closing with unread input would reset the connection before the client reads.
    m_state = State::Draining;
    // Buffered pipelined requests are dropped together with the connection.
    m_buffer.clear();
    m_deadline.start(m_limits.lingerMs);
    readAvailable();
}

void HttpConnection::awaitNextRequest()
{
    m_state = State::Head;
    m_request = HttpRequest{};
    // Buffered bytes mean the next request has already begun, so it gets the request deadline
    // instead of the idle one.
    m_deadline.start(m_buffer.isEmpty() ? m_limits.idleTimeoutMs : m_limits.requestTimeoutMs);
    readAvailable();
}

void HttpConnection::onDeadline()
{
    // An idle connection with nothing buffered closes quietly, a partial head or body gets 408,
    // the end of the linger closes, and Handling has no running deadline.
    switch (m_state) {
    case State::Head:
        if (m_buffer.isEmpty()) {
            m_socket->disconnectFromHost();  // idle between requests
            return;
        }
        [[fallthrough]];
    case State::Body:
        return refuse(408, QStringLiteral("Request timed out"));
    case State::Draining:
        m_socket->disconnectFromHost();
        return;
    case State::Handling:
        return;
    }
}

} // namespace sapor::gateway
