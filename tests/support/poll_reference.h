#pragma once

// The reading of a polled chat or image prediction done the plain way, as a reference
// for the program's one-pass reading: parse the whole document, find "status" and
// "output" with FindMember, and join the text of the output array's elements, each
// decoded on its own.

#include "modes/poll_state.h"
#include "replicate/text_tools.h"

namespace larkspan::test {

inline PollState ReferenceArrayPoll(const QString& raw) {
    PollState state;
    rapidjson::Document document;
    if (!ParseJsonDocument(raw, document) || !document.IsObject())
        return state;
    if (!JsonTryGetText(document, QStringLiteral("status"), state.status))
        return state;
    state.hasStatus = true;
    const rapidjson::Value& root = document;
    const auto output = root.FindMember("output");
    if (output == root.MemberEnd() || !output->value.IsArray())
        return state;
    for (const rapidjson::Value& element : output->value.GetArray()) {
        if (element.IsString())
            state.output += JsonStringText(element);
        else if (element.IsBool())
            state.output += element.GetBool() ? QLatin1String("true") : QLatin1String("false");
        else if (element.IsNull())
            state.output += QLatin1String("null");
    }
    return state;
}

} // namespace larkspan::test
