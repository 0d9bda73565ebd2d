#pragma once

#include "Media.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace corvane::sandbox {

// How an answer of the media host breaks, for the sandbox's faults.
enum class TMediaCut {
  None,
  Reset,    // announces the whole length, sends half of it and ends the connection
  Short,    // the first half, as a complete answer
  Chunked,  // in chunked transfer coding, without a length
};

// Answers Req with File as the service's media host does: one byte range
// ("bytes=A-B", "bytes=A-", "bytes=-N") as 206 with Content-Range, 416 with
// "Content-Range: bytes */SIZE" for a range past the end, the whole file for
// several ranges or an If-Range that is not the file's ETag; Content-Length,
// Accept-Ranges, ETag, and for a video "Content-Disposition: attachment;
// filename=...". The bytes are made as they are sent, a block at a time.
void AnswerMedia(const TMediaFile& File, const httplib::Request& Req, httplib::Response& Res,
                 TMediaCut Cut = TMediaCut::None);

}  // namespace corvane::sandbox
