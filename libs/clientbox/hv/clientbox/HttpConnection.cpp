#include "hv/clientbox/HttpConnection.h"

#include "hv/clientbox/HttpLogMask.h"
#include "hv/clientbox/MemoryStream.h"
#include "hv/clientbox/SocketFactory.h"
#include "hv/common/Logger.h"

namespace hv::clientbox {

using hv::common::HybridArray;
using hv::common::ScopedLock;
using hv::common::SharedPtr;
using hv::common::String;

// Subscribed to one socket's signals on behalf of the connection. Dropping
// it when the socket is replaced makes any delivery of the old socket still
// queued on the signal loop find no owner.
class HttpConnection::SocketEvents final : public hv::common::IntrusivePtrBase<SocketEvents> {
public:
    SocketEvents(const hv::common::WeakPtr<HttpConnection>& owner, uint64_t generation)
        : m_owner(owner), m_generation(generation)
    {
    }

    void OnData()
    {
        if (const SharedPtr<HttpConnection> owner = m_owner.Lock())
            owner->OnSocketData(m_generation);
    }

    void OnClosed()
    {
        if (const SharedPtr<HttpConnection> owner = m_owner.Lock())
            owner->OnSocketClosed(m_generation);
    }

private:
    hv::common::WeakPtr<HttpConnection> m_owner;
    uint64_t m_generation;
};

namespace {

bool IsRedirect(int32_t status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool IsHttpScheme(const Url& url)
{
    const String scheme = url.GetScheme().ToLower();
    return scheme == String("http") || scheme == String("https");
}

// The request text as one log line: line ends shown as \r and \n.
String EscapeLineEnds(const String& text)
{
    String out;
    for (uint32_t i = 0; i < text.Length(); ++i) {
        const uint32_t c = text.At(i);
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n\n";
        else
            out.Append(c);
    }
    return out;
}

// A GET for the same address and headers, without body or its headers.
HttpRequestPtr AsGet(const HttpRequest& request)
{
    SharedPtr<HttpGetRequest> get(new HttpGetRequest(request.GetUrl()));
    get->SetHeaders(request.GetHeaders());
    get->RemoveHeader("Content-Type");
    get->RemoveHeader("Content-Length");
    return get;
}

} // namespace

SharedPtr<HttpConnection> HttpConnection::Create()
{
    return SharedPtr<HttpConnection>(new HttpConnection());
}

HttpConnection::~HttpConnection() = default;

bool HttpConnection::Perform(const HttpRequestPtr& request, const HttpResponsePtr& response, uint32_t timeoutMs)
{
    {
        ScopedLock lock(m_lock);
        m_request = request;
        m_sent = request;
        m_response = response;
        m_timeoutMs = timeoutMs;
    }
    HybridArray<String> visited;
    uint32_t redirects = 0;
    bool result = false;
    for (;;) {
        if (!Connect(m_sent->GetUrl()) || !SendRequest() || !WaitForResponse())
            break;
        if (!IsRedirect(response->GetStatusCode())) {
            result = true;
            break;
        }
        if (!FollowRedirect(visited, redirects))
            break;
    }
    ScopedLock lock(m_lock);
    DropSocket();
    m_request.Reset();
    m_sent.Reset();
    m_response.Reset();
    return result;
}

bool HttpConnection::FollowRedirect(HybridArray<String>& visited, uint32_t& redirects)
{
    ScopedLock lock(m_lock);
    const Url from = m_sent->GetUrl();
    const String location = m_response->GetHeader("Location");
    if (location.IsEmpty()) {
        HV_LOG_ERROR << "Redirect from " << MaskUrl(from) << " without a location.";
        return false;
    }
    const Url to = from.Resolve(location);
    if (!to.IsValid() || !IsHttpScheme(to)) {
        HV_LOG_ERROR << "Redirect from " << MaskUrl(from) << " to an unusable location.";
        return false;
    }
    if (from.IsHttps() && !to.IsHttps()) {
        HV_LOG_ERROR << "Redirect from " << MaskUrl(from) << " to " << MaskUrl(to) << " refused: it leaves TLS.";
        return false;
    }
    if (++redirects > kMaxRedirects) {
        HV_LOG_ERROR << "HTTP request to " << MaskUrl(m_request->GetUrl()) << " redirected more than "
                     << kMaxRedirects << " times.";
        return false;
    }
    const String text = to.ToString();
    for (uint32_t i = 0; i < visited.Count(); ++i) {
        if (visited.At(i) == text) {
            HV_LOG_ERROR << "Redirect loop at " << MaskUrl(to) << ".";
            return false;
        }
    }
    visited.Add(text);
    HV_LOG_DEBUG << "Following redirect " << m_response->GetStatusCode() << " to " << MaskUrl(to);
    if (m_response->GetStatusCode() == 303 && m_sent->GetMethod() != HttpRequest::kGet &&
        m_sent->GetMethod() != HttpRequest::kHead)
        m_sent = AsGet(*m_sent);
    m_sent->SetUrl(to);
    if (m_sent != m_request)
        m_request->SetUrl(to);
    if (!from.IsSameOrigin(to)) {
        // Credentials of one origin never go to another.
        for (const char* name : {"token", "Cookie", "Authorization", "Proxy-Authorization"}) {
            m_sent->RemoveHeader(name);
            if (m_sent != m_request)
                m_request->RemoveHeader(name);
        }
    }
    m_response->Clear();
    m_finished.Reset();
    return true;
}

void HttpConnection::DropSocket()
{
    HV_ASSERT(m_lock.IsLockedByCurrentThread());
    m_events.Reset();
    m_socket.Reset();
    ++m_generation;
}

bool HttpConnection::Connect(const Url& url)
{
    uint32_t timeoutMs = 0;
    {
        ScopedLock lock(m_lock);
        DropSocket();
        timeoutMs = m_timeoutMs;
    }
    if (!url.IsValid() || !IsHttpScheme(url)) {
        HV_LOG_ERROR << "Unable to do HTTP connection to an invalid URL \"" << MaskUrl(url) << "\".";
        return false;
    }
    TlsOptions options;
    options.useTls = url.IsHttps();
    options.clientRole = true;
    // Connecting blocks: no lock is held meanwhile, so that signals of
    // other sockets are not held up behind it.
    bool proxied = false;
    const SocketPtr socket =
        SocketFactory::GetInstance().CreateSocket(url.GetHost(), url.GetEffectivePort(), options, &proxied, timeoutMs);
    if (!socket || socket->IsClosed()) {
        HV_LOG_ERROR << "Unable to do HTTP connection to " << MaskUrl(url) << ".";
        return false;
    }
    ScopedLock lock(m_lock);
    m_socket = socket;
    m_absoluteTarget = proxied && !options.useTls;
    m_events = SharedPtr<SocketEvents>(new SocketEvents(GetWeakPtr(), m_generation));
    socket->OnData.Subscribe(m_events->GetWeakPtr(), &SocketEvents::OnData);
    socket->OnClosed.Subscribe(m_events->GetWeakPtr(), &SocketEvents::OnClosed);
    if (socket->IsClosed()) {
        // Closed before the subscription could hear it.
        HV_LOG_ERROR << "Unable to do HTTP connection to " << MaskUrl(url) << ".";
        return false;
    }
    return true;
}

bool HttpConnection::SendRequest()
{
    SocketPtr socket;
    MemoryStream out;
    {
        ScopedLock lock(m_lock);
        const String text = m_sent->Serialize(m_absoluteTarget);
        if (hv::common::Logger::Get().Admits(hv::common::kLogDebug))
            HV_LOG_DEBUG << "Sending httprequest, header: \"" << EscapeLineEnds(MaskHeaderBlock(text)) << "\"";
        m_parser.Reset(m_response.Get(), m_sent->GetMethod() == HttpRequest::kHead);
        m_response->GetHeaderText().Clear();
        m_response->GetBodyData().Clear();
        m_progress.store(0);
        m_surplus = 0;
        m_finished.Reset();
        out.Write(text.Utf8Data(), text.Utf8Size() - 1);
        const int32_t method = m_sent->GetMethod();
        if ((method == HttpRequest::kPut || method == HttpRequest::kPost) && m_sent->GetBodySize() != 0)
            out.Write(m_sent->GetBodyData(), m_sent->GetBodySize());
        socket = m_socket;
    }
    // Sending blocks until the bytes are out; the answer's bytes are
    // handled meanwhile.
    if (!socket) {
        ScopedLock lock(m_lock);
        HV_LOG_ERROR << "Unable to send HTTP request to " << MaskUrl(m_sent->GetUrl()) << ", connection closed.";
        return false;
    }
    socket->Send(out.TakeAll());
    // A socket closed by now may be a peer that answered and closed at once,
    // its bytes still on their way through the signal loop: the close's
    // handling finishes the response or fails it, and the wait sees which.
    if (socket->IsClosed())
        HV_LOG_DEBUG << "HTTP connection to " << MaskUrl(m_sent->GetUrl()) << " closed after sending.";
    return true;
}

bool HttpConnection::WaitForResponse()
{
    for (;;) {
        const uint64_t before = m_progress.load();
        bool signalled = false;
        m_finished.Wait(m_timeoutMs, signalled);
        if (signalled)
            break;
        if (m_progress.load() != before)
            continue;
        ScopedLock lock(m_lock);
        HV_LOG_ERROR << "HTTP request to " << MaskUrl(m_sent->GetUrl()) << " timed out after " << m_timeoutMs
                     << " ms.";
        return false;
    }
    ScopedLock lock(m_lock);
    if (m_parser.GetResult() == HttpResponseParser::kComplete)
        return true;
    HV_LOG_ERROR << "HTTP request to " << MaskUrl(m_sent->GetUrl()) << " failed: " << m_parser.GetError() << ".";
    return false;
}

void HttpConnection::HandleData()
{
    HV_ASSERT(m_lock.IsLockedByCurrentThread());
    BufferPtr chain = m_socket ? m_socket->Receive() : BufferPtr();
    for (Buffer* buffer = chain.Get(); buffer != nullptr; buffer = buffer->GetNext().Get()) {
        const uint8_t* data = nullptr;
        const uint32_t size = buffer->GetUnread(&data);
        if (size == 0)
            continue;
        size_t consumed = 0;
        if (m_parser.GetResult() == HttpResponseParser::kNeedMore) {
            m_parser.Feed(data, size, consumed);
            if (m_parser.GetResult() != HttpResponseParser::kNeedMore)
                Finished();
        }
        m_surplus += size - consumed;
    }
    if (m_surplus != 0 && m_parser.GetResult() != HttpResponseParser::kNeedMore) {
        HV_LOG_DEBUG << "Got " << static_cast<unsigned long long>(m_surplus) << " bytes after response end, ignoring.";
        m_surplus = 0;
    }
    const uint64_t body = m_parser.GetBodyBytes();
    const uint64_t expected = m_parser.GetExpectedLength();
    if (m_parser.GetBodyMode() == HttpResponseParser::kBodyByLength)
        m_progress.store(body);
    OnBytesReceived.Emit(static_cast<uint32_t>(body > UINT32_MAX ? UINT32_MAX : body));
    OnProgress.Emit(expected == 0 ? 0.0f : static_cast<float>(static_cast<double>(body) / static_cast<double>(expected)));
    OnData.Emit();
}

void HttpConnection::Finished()
{
    m_finished.Set();
}

void HttpConnection::OnSocketData(uint64_t generation)
{
    ScopedLock lock(m_lock);
    if (generation != m_generation || !m_socket || !m_response)
        return;
    HandleData();
}

void HttpConnection::OnSocketClosed(uint64_t generation)
{
    ScopedLock lock(m_lock);
    if (generation != m_generation || !m_socket || !m_response)
        return;
    HandleData();
    if (m_parser.GetResult() == HttpResponseParser::kNeedMore)
        m_parser.Finish(!m_socket->WasCutOff());
    Finished();
}

} // namespace hv::clientbox
