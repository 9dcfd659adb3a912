/*
 * Gathers a root start tag as two ordered lists of names and values, and joins them into text on
 * request, escaping the values only then.
 */
#include "RazadUved/XML/RootAttributes.h"

#include "RazadUved/XML/XMLEscape.h"

namespace razad {

RootAttributes::RootAttributes(std::string element, const std::map<std::string, std::string>& namespaces)
    : element_(std::move(element)) {
    for (const auto& [prefix, uri] : namespaces) {  // std::map: ascending, "" first
        namespaces_.emplace_back(prefix.empty() ? "xmlns" : "xmlns:" + prefix, uri);
    }
}

void RootAttributes::add(const std::string& name, const std::optional<std::string>& value) {
    // An absent value does not claim the name, so a later value still gets in: absent, then "1",
    // then "2" under one name writes "1".
    if (!value || names_.count(name)) return;
    names_.insert(name);
    written_.emplace_back(name, *value);
}

void RootAttributes::addAll(const std::map<std::string, std::string>& attributes) {
    for (const auto& [name, value] : attributes) add(name, value);
}

std::string RootAttributes::openTag() const {
    std::string tag = "<" + element_;
    for (const auto* list : {&namespaces_, &written_}) {
        for (const auto& [name, value] : *list) tag += " " + name + "=\"" + XML::escapeAttribute(value) + "\"";
    }
    return tag + ">";
}

}  // namespace razad
