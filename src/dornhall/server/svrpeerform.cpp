/*
 * Builds a new exception for callers outside the server, recursing through the causes and passing
 * each reason and text argument through one left-to-right path scan; the original stays unchanged.
 */
#include "dornhall/server/svrpeerform.h"

#include "lathwey/lathwey.h"

#include "ivariant.h"

#include <cctype>
#include <utility>
#include <vector>

std::string withoutServerPaths(const std::string &text)
{
    std::string result;
    result.reserve(text.size());
    const auto endsWord = [](char c) {
        return std::isspace(static_cast<unsigned char>(c)) || c == ':' || c == '\'' || c == '"' || c == ',' ||
               c == '(' || c == ')' || c == '[' || c == ']';
    };
    size_t i = 0;
    while (i < text.size()) {
        // '=' opens a word but does not end one: "f=/srv/a=b.txt" becomes "f=a=b.txt". The slash
        // in "src/a.cpp" follows a letter, so relative paths stay whole.
        const bool opensWord = i == 0 || endsWord(text[i - 1]) || text[i - 1] == '=';
        if (text[i] != '/' || !opensWord) {
            result += text[i++];
            continue;
        }
        size_t end = i;
        while (end < text.size() && !endsWord(text[end]))
            ++end;
        const std::string word = text.substr(i, end - i);
        const size_t last = word.find_last_of('/');
        // "/srv/data/a.bin" has its last slash at 9 and leaves "a.bin"; "/tmp" has it at 0 and is
        // kept.
        result += last == 0 ? word : word.substr(last + 1);
        i = end;
    }
    return result;
}

IException svrPeerForm(const IException &e)
{
    std::vector<IVariant> args;
    for (const IVariant &arg : e.args())
        args.push_back(arg.isText() ? IVariant(withoutServerPaths(arg.toString())) : arg);
    IException form(e.type(), "", 0, "", withoutServerPaths(lathweyReason(e)), std::move(args));
    if (e.other())
        form.setOther(svrPeerForm(*e.other()));
    return form;
}
