# The meal site's base address, compiled into the lookup: the page address is this base,
# the day, "/" and the meal. Included by the top CMakeLists.txt; run as a script by the test
# of the check (cmake -DLUNCH_MEAL_SITE=... [-DEXPECT_REFUSED=ON] -P cmake/meal_site.cmake).
#
# The base must be an absolute http:// address whose path ends in "/": the day is appended
# to it as it is, so a query or a fragment in the base would swallow the day and the meal,
# and the lookup speaks plain HTTP only (https goes through a proxy).

# Sets `out` to why `value` is no base address, or to "" when it is one.
function(lunch_meal_site_problem value out)
  set(why "")
  if(NOT value MATCHES "^http://")
    set(why "it must start with http:// (the lookup speaks plain HTTP; https goes through a proxy)")
  elseif(value MATCHES "[ \t\r\n\"\\\\]")
    set(why "it must not hold white space, quotes or backslashes")
  elseif(value MATCHES "[?#]")
    set(why "it must not hold a query or fragment: the day and meal are appended to its path")
  elseif(NOT value MATCHES "/$")
    set(why "it must end in \"/\": the day is appended to it as it is")
  elseif(NOT value MATCHES "^http://[^/@:][^/@]*/")
    set(why "it must name a host (and no user or password) before its path, as in http://menu.school.example/")
  endif()
  set(${out} "${why}" PARENT_SCOPE)
endfunction()

function(lunch_check_meal_site value)
  lunch_meal_site_problem("${value}" why)
  if(why)
    message(FATAL_ERROR "LUNCH_MEAL_SITE=\"${value}\" is not a meal site base address: ${why}.\n"
      "Give an absolute http:// address ending in \"/\", for example "
      "-DLUNCH_MEAL_SITE=http://menu.school.example/vorn/food/2023/")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  if(EXPECT_REFUSED)
    lunch_meal_site_problem("${LUNCH_MEAL_SITE}" why)
    if(NOT why)
      message(FATAL_ERROR "LUNCH_MEAL_SITE=\"${LUNCH_MEAL_SITE}\" was accepted")
    endif()
    message(STATUS "refused: ${why}")
  else()
    lunch_check_meal_site("${LUNCH_MEAL_SITE}")
  endif()
endif()
