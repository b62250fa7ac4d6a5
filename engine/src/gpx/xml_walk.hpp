// Walking a pugixml element tree the way GPX files need it: names without
// namespaces, text split by comments or CDATA joined, no recursion.
#pragma once

#include <pugixml.hpp>

#include <string>
#include <string_view>

namespace gps_track_speed::detail {

// Namespaces are ignored: GPX 1.0, GPX 1.1 and prefixed documents read alike.
// One forward pass, as this runs for every element of the document.
inline std::string_view strip_ns(const char* tag)
{
    const char* local = tag;
    const char* p = tag;
    for (; *p != '\0'; ++p)
        if (*p == ':' || *p == '}') local = p + 1;
    return {local, static_cast<std::size_t>(p - local)};
}

// The text of an element up to its first child element, as one string; CDATA
// sections and text split by a comment join up.
inline std::string_view text_of(pugi::xml_node element, std::string& scratch)
{
    std::string_view first(element.value());
    pugi::xml_node child = element.first_child();
    if (!child || child.type() == pugi::node_element) return first;
    scratch.assign(first);
    for (; child && child.type() != pugi::node_element; child = child.next_sibling())
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) scratch += child.value();
    return scratch;
}

// Next element in document order below `root` after everything inside `node`,
// without recursion.
inline pugi::xml_node next_after_subtree(pugi::xml_node node, pugi::xml_node root)
{
    for (; node && node != root; node = node.parent())
        for (pugi::xml_node s = node.next_sibling(); s; s = s.next_sibling())
            if (s.type() == pugi::node_element) return s;
    return {};
}

// Next element in document order below `root`, without recursion, so that a
// deeply nested document can't exhaust the stack.
inline pugi::xml_node next_in_subtree(pugi::xml_node node, pugi::xml_node root)
{
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element) return c;
    return next_after_subtree(node, root);
}

}  // namespace gps_track_speed::detail
