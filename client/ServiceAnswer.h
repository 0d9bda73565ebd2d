#pragma once

#include <string_view>

namespace corvane {

// Raises Exception unless Text is an answer of the service: one that carries a
// failure form or a success marker (<rsp stat="ok">, or the upload's
// <status>complete</status>), and whose <rsp stat="ok"> is closed by </rsp>;
// or the JSON object format=json asks for, whole, with its "stat".
// A proxy's page, plain text, an empty body or an answer cut short would
// otherwise read as a (smaller) success. The message quotes the answer's
// first bytes, with control and non-ASCII bytes shown as "?".
void CheckServiceAnswer(std::string_view Text);

}  // namespace corvane
