# kiv_generate_theme_tokens(<table> <out_dir>): turns the theme's token table into two headers
# under <out_dir>/theme/:
#   theme_token_values.h      the constants in kiv::theme (included by theme/theme_tokens.h);
#   theme_token_properties.h  ThemeTokens, the QObject base of the QML Theme singleton: one
#                             constant property and one static getter per row, and `tones`,
#                             a ThemeTones value with one colour property per tone row.
# The table is re-read whenever it changes (it is a configure dependency); a header is only
# rewritten when its text changes, so an unchanged table rebuilds nothing.
function(kiv_generate_theme_tokens table out_dir)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${table})
  file(STRINGS ${table} rows ENCODING UTF-8)

  set(hex "[0-9a-fA-F][0-9a-fA-F]")
  set(values "")
  set(properties "")
  set(getters "")
  set(tone_properties "")
  set(tone_getters "")
  foreach(row IN LISTS rows)
    if(row MATCHES "^[ \t]*(#.*)?$")
      continue()
    endif()
    set(comment "")
    if(row MATCHES "^(.*[^ \t])[ \t]+#[ \t]+(.*)$")
      set(row "${CMAKE_MATCH_1}")
      set(comment "${CMAKE_MATCH_2}")
    endif()
    if(NOT row MATCHES "^[ \t]*([a-z]+)[ \t]+([A-Za-z_][A-Za-z0-9_]*)[ \t]+(.*[^ \t])[ \t]*$")
      message(FATAL_ERROR "${table}: cannot read the row '${row}'")
    endif()
    set(kind ${CMAKE_MATCH_1})
    set(name ${CMAKE_MATCH_2})
    set(value "${CMAKE_MATCH_3}")
    if(comment)
      string(SUBSTRING "${comment}" 0 1 first)
      string(TOUPPER "${first}" first)
      string(SUBSTRING "${comment}" 1 -1 rest)
      string(APPEND values "/// ${first}${rest}.\n")
    endif()

    if(kind STREQUAL "colour" OR kind STREQUAL "tone")
      if(NOT value MATCHES "^#(${hex})(${hex})(${hex})(${hex})?$")
        message(FATAL_ERROR "${table}: ${name}: '${value}' is not #rrggbb or #rrggbbaa")
      endif()
      set(rgba "0x${CMAKE_MATCH_1}, 0x${CMAKE_MATCH_2}, 0x${CMAKE_MATCH_3}")
      if(CMAKE_MATCH_4)
        string(APPEND rgba ", 0x${CMAKE_MATCH_4}")
      endif()
      string(TOLOWER "${rgba}" rgba)
      string(APPEND values "inline constexpr Rgba ${name}{${rgba}};\n")
      if(kind STREQUAL "colour")
        string(APPEND properties "    Q_PROPERTY(QColor ${name} READ ${name} CONSTANT)\n")
        string(APPEND getters "    static QColor ${name}() { return theme::${name}.toQColor(); }\n")
      else()
        string(APPEND tone_properties "    Q_PROPERTY(QColor ${name} READ ${name} CONSTANT)\n")
        string(APPEND tone_getters "    QColor ${name}() const { return theme::${name}.toQColor(); }\n")
      endif()
    elseif(kind STREQUAL "number")
      string(APPEND values "inline constexpr double ${name} = ${value};\n")
      string(APPEND properties "    Q_PROPERTY(qreal ${name} READ ${name} CONSTANT)\n")
      string(APPEND getters "    static qreal ${name}() { return theme::${name}; }\n")
    elseif(kind STREQUAL "curve")
      string(REGEX REPLACE "[ \t]+" ";" points "${value}")
      list(LENGTH points count)
      if(NOT count EQUAL 4)
        message(FATAL_ERROR "${table}: ${name}: a curve takes four numbers, not '${value}'")
      endif()
      list(JOIN points ", " points)
      string(APPEND values "inline constexpr CubicBezier ${name}{${points}};\n")
      string(APPEND properties "    Q_PROPERTY(QVariantList ${name} READ ${name} CONSTANT)\n")
      string(APPEND getters "    static QVariantList ${name}() { return bezierList(theme::${name}); }\n")
    else()
      message(FATAL_ERROR "${table}: ${name}: unknown kind '${kind}'")
    endif()
  endforeach()

  set(banner "// Generated from src/theme/tokens.txt by cmake/KivThemeTokens.cmake: edit the table.")
  file(CONFIGURE OUTPUT ${out_dir}/theme/theme_token_values.h @ONLY CONTENT [[
#pragma once
@banner@
// Included by theme/theme_tokens.h after Rgba and CubicBezier.

namespace kiv::theme {

@values@
}  // namespace kiv::theme
]])
  file(CONFIGURE OUTPUT ${out_dir}/theme/theme_token_properties.h @ONLY CONTENT [[
#pragma once
@banner@

#include "theme/theme_tokens.h"

#include <QColor>
#include <QObject>
#include <QQmlEngine>
#include <QVariantList>

namespace kiv {

/// Alert and neutral tones by name (`red500`, `gray300`, ...): Theme.tones.
class ThemeTones {
    Q_GADGET
    QML_VALUE_TYPE(themeTones)

@tone_properties@
public:
@tone_getters@};

/// The table's tokens as constant properties; the QML Theme singleton derives from it.
class ThemeTokens : public QObject {
    Q_OBJECT
    QML_ANONYMOUS

@properties@    Q_PROPERTY(kiv::ThemeTones tones READ tones CONSTANT)

public:
    using QObject::QObject;

@getters@
    static ThemeTones tones() { return {}; }

    /// A curve as PropertyAnimation's easing.bezierCurve wants it.
    static QVariantList bezierList(const theme::CubicBezier& b) {
        return {b.x1, b.y1, b.x2, b.y2, 1.0, 1.0};
    }
};

}  // namespace kiv
]])
endfunction()
