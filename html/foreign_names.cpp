// The tables of the standard's name adjustments for foreign content.
#include "html/foreign_names.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace html::detail {
namespace {

using Pair = std::pair<std::string_view, std::string_view>;

// Sorted by the lower-case name, so a binary search finds an entry.
constexpr std::array kSvgTagNames = std::to_array<Pair>({
    {"altglyph", "altGlyph"},
    {"altglyphdef", "altGlyphDef"},
    {"altglyphitem", "altGlyphItem"},
    {"animatecolor", "animateColor"},
    {"animatemotion", "animateMotion"},
    {"animatetransform", "animateTransform"},
    {"clippath", "clipPath"},
    {"feblend", "feBlend"},
    {"fecolormatrix", "feColorMatrix"},
    {"fecomponenttransfer", "feComponentTransfer"},
    {"fecomposite", "feComposite"},
    {"feconvolvematrix", "feConvolveMatrix"},
    {"fediffuselighting", "feDiffuseLighting"},
    {"fedisplacementmap", "feDisplacementMap"},
    {"fedistantlight", "feDistantLight"},
    {"fedropshadow", "feDropShadow"},
    {"feflood", "feFlood"},
    {"fefunca", "feFuncA"},
    {"fefuncb", "feFuncB"},
    {"fefuncg", "feFuncG"},
    {"fefuncr", "feFuncR"},
    {"fegaussianblur", "feGaussianBlur"},
    {"feimage", "feImage"},
    {"femerge", "feMerge"},
    {"femergenode", "feMergeNode"},
    {"femorphology", "feMorphology"},
    {"feoffset", "feOffset"},
    {"fepointlight", "fePointLight"},
    {"fespecularlighting", "feSpecularLighting"},
    {"fespotlight", "feSpotLight"},
    {"fetile", "feTile"},
    {"feturbulence", "feTurbulence"},
    {"foreignobject", "foreignObject"},
    {"glyphref", "glyphRef"},
    {"lineargradient", "linearGradient"},
    {"radialgradient", "radialGradient"},
    {"textpath", "textPath"},
});

// Each key must be lower-case and stand in strict ascending order, or the static_assert below
// stops the build. A new row therefore goes in its sorted place, as "refx" and "refy" stand before
// "repeatcount".
constexpr std::array kSvgAttributes = std::to_array<Pair>({
    {"attributename", "attributeName"},
    {"attributetype", "attributeType"},
    {"basefrequency", "baseFrequency"},
    {"baseprofile", "baseProfile"},
    {"calcmode", "calcMode"},
    {"clippathunits", "clipPathUnits"},
    {"diffuseconstant", "diffuseConstant"},
    {"edgemode", "edgeMode"},
    {"filterunits", "filterUnits"},
    {"glyphref", "glyphRef"},
    {"gradienttransform", "gradientTransform"},
    {"gradientunits", "gradientUnits"},
    {"kernelmatrix", "kernelMatrix"},
    {"kernelunitlength", "kernelUnitLength"},
    {"keypoints", "keyPoints"},
    {"keysplines", "keySplines"},
    {"keytimes", "keyTimes"},
    {"lengthadjust", "lengthAdjust"},
    {"limitingconeangle", "limitingConeAngle"},
    {"markerheight", "markerHeight"},
    {"markerunits", "markerUnits"},
    {"markerwidth", "markerWidth"},
    {"maskcontentunits", "maskContentUnits"},
    {"maskunits", "maskUnits"},
    {"numoctaves", "numOctaves"},
    {"pathlength", "pathLength"},
    {"patterncontentunits", "patternContentUnits"},
    {"patterntransform", "patternTransform"},
    {"patternunits", "patternUnits"},
    {"pointsatx", "pointsAtX"},
    {"pointsaty", "pointsAtY"},
    {"pointsatz", "pointsAtZ"},
    {"preservealpha", "preserveAlpha"},
    {"preserveaspectratio", "preserveAspectRatio"},
    {"primitiveunits", "primitiveUnits"},
    {"refx", "refX"},
    {"refy", "refY"},
    {"repeatcount", "repeatCount"},
    {"repeatdur", "repeatDur"},
    {"requiredextensions", "requiredExtensions"},
    {"requiredfeatures", "requiredFeatures"},
    {"specularconstant", "specularConstant"},
    {"specularexponent", "specularExponent"},
    {"spreadmethod", "spreadMethod"},
    {"startoffset", "startOffset"},
    {"stddeviation", "stdDeviation"},
    {"stitchtiles", "stitchTiles"},
    {"surfacescale", "surfaceScale"},
    {"systemlanguage", "systemLanguage"},
    {"tablevalues", "tableValues"},
    {"targetx", "targetX"},
    {"targety", "targetY"},
    {"textlength", "textLength"},
    {"viewbox", "viewBox"},
    {"viewtarget", "viewTarget"},
    {"xchannelselector", "xChannelSelector"},
    {"ychannelselector", "yChannelSelector"},
    {"zoomandpan", "zoomAndPan"},
});

// Requires each key to be strictly less than the next, so a duplicate key fails as well as a
// misplaced one. It is constexpr so that the check can run at compile time.
template <size_t N>
constexpr bool is_sorted_table(const std::array<Pair, N>& table) {
  for (size_t i = 1; i < N; ++i)
    if (!(table[i - 1].first < table[i].first)) return false;
  return true;
}
// Binary search over an unsorted table would miss entries silently and leave names in lower case;
// this turns such a mistake into a compile error.
static_assert(is_sorted_table(kSvgTagNames));
static_assert(is_sorted_table(kSvgAttributes));

// On a hit the result views a string literal and lives as long as the program. On a miss it is the
// caller's own view, valid only while the caller's bytes are.
template <size_t N>
std::string_view find(const std::array<Pair, N>& table, std::string_view name) {
  // Finds the first entry whose key is not less than `name`, which need not be a match: in the
  // attribute table "refz" lands on "repeatcount".
  auto it =
      std::lower_bound(table.begin(), table.end(), name,
                       [](const Pair& entry, std::string_view key) { return entry.first < key; });
  // The end test has to come first: a name after the last key, such as "zz", gives end(), which
  // must not be dereferenced.
  return it != table.end() && it->first == name ? it->second : name;
}

// One exact qualified name with the namespace and local name it splits into.
struct ForeignEntry {
  std::string_view qualified;
  Namespace ns;
  std::string_view local;
};

// The table is scanned from the front, so its order is free. However, adjust_foreign_attribute
// looks here only for names of at least five characters that begin with 'x'; a row outside that
// shape would never match. Plain "xmlns" has no prefix to drop and keeps its whole name as the
// local name.
constexpr std::array kForeignAttributes = std::to_array<ForeignEntry>({
    {"xlink:actuate", Namespace::XLink, "actuate"},
    {"xlink:arcrole", Namespace::XLink, "arcrole"},
    {"xlink:href", Namespace::XLink, "href"},
    {"xlink:role", Namespace::XLink, "role"},
    {"xlink:show", Namespace::XLink, "show"},
    {"xlink:title", Namespace::XLink, "title"},
    {"xlink:type", Namespace::XLink, "type"},
    {"xml:lang", Namespace::XML, "lang"},
    {"xml:space", Namespace::XML, "space"},
    {"xmlns", Namespace::XMLNS, "xmlns"},
    {"xmlns:xlink", Namespace::XMLNS, "xlink"},
});

}  // namespace

std::string_view adjust_svg_tag_name(std::string_view name) {
  return find(kSvgTagNames, name);
}
// Separate from the tag table because the two sets differ: "viewbox" becomes "viewBox" only here,
// while "glyphref" is listed in both.
std::string_view adjust_svg_attribute(std::string_view name) {
  return find(kSvgAttributes, name);
}

// A single name needs adjusting, so one comparison replaces a table.
std::string_view adjust_mathml_attribute(std::string_view name) {
  return name == "definitionurl" ? std::string_view("definitionURL") : name;
}

ForeignAttribute adjust_foreign_attribute(std::string_view name) {
  // A cheap filter that spares most names the scan: "href" fails on length, "width" on its first
  // letter. The length test also keeps name[0] from being read on an empty name.
  if (name.size() >= 5 && (name[0] == 'x'))
    for (const ForeignEntry& entry : kForeignAttributes)
      if (entry.qualified == name) return {entry.ns, entry.local};
  // Names that pass the filter but are not listed, such as "xml:base", end here too and keep their
  // prefix as part of the local name.
  return {Namespace::None, name};
}

}  // namespace html::detail
