// Any bytes as what a server sends, fed in pieces whose sizes the first byte
// picks, then the close, confirmed or not (TLS without its close message) as
// the first byte says. The parser must end complete or failed, never take
// more bytes than it was given, a complete by-length body must hold exactly
// its declared length, and an unconfirmed close completes no body that only
// the close ends.

#include "hv/clientbox/HttpResponse.h"
#include "hv/clientbox/HttpResponseParser.h"
#include "hv/common/Assert.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using hv::clientbox::HttpResponse;
    using hv::clientbox::HttpResponseParser;
    if (size == 0)
        return 0;
    const size_t piece = 1 + data[0] % 64;
    const bool head = (data[0] & 0x80) != 0;
    const bool cutOff = (data[0] & 0x40) != 0;
    ++data;
    --size;
    HttpResponse response;
    HttpResponseParser parser;
    parser.Reset(&response, head);
    HttpResponseParser::Result result = HttpResponseParser::kNeedMore;
    for (size_t at = 0; at < size && result == HttpResponseParser::kNeedMore;) {
        const size_t n = size - at < piece ? size - at : piece;
        size_t consumed = 0;
        result = parser.Feed(data + at, n, consumed);
        HV_ASSERT(consumed <= n);
        HV_ASSERT(result != HttpResponseParser::kNeedMore || consumed == n);
        at += consumed;
        if (consumed == 0 && result == HttpResponseParser::kNeedMore)
            break;
    }
    const bool closed = result == HttpResponseParser::kNeedMore;
    if (closed)
        result = parser.Finish(!cutOff);
    HV_ASSERT(result != HttpResponseParser::kNeedMore);
    if (result == HttpResponseParser::kComplete && parser.GetBodyMode() == HttpResponseParser::kBodyByLength)
        HV_ASSERT(response.GetBody().Count() == parser.GetExpectedLength());
    HV_ASSERT(response.GetBody().Count() == parser.GetBodyBytes());
    if (closed && cutOff && result == HttpResponseParser::kComplete)
        HV_ASSERT(parser.GetBodyMode() != HttpResponseParser::kBodyUntilClose);
    return 0;
}
