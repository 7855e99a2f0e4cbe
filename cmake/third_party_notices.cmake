# tqm_write_notices(OUTPUT FILE [CRLF] PARTS WHAT TEXT_FILE [WHAT TEXT_FILE ...])
# Writes the notices of what a package holds besides our own code: for each
# part, a heading naming it and the file that carries its copyright and
# license (as Debian or the project ships it), word for word. CRLF: Windows
# line ends.
function(tqm_write_notices)
  cmake_parse_arguments(PARSE_ARGV 0 arg "CRLF" "OUTPUT" "PARTS")
  set(notices "Third-party notices\n\nBesides its own code (see LICENSE.txt), this package holds the following,\nunder their own licenses.\n")
  list(LENGTH arg_PARTS count)
  math(EXPR last "${count} - 1")
  foreach(index RANGE 0 ${last} 2)
    math(EXPR text_index "${index} + 1")
    list(GET arg_PARTS ${index} what)
    list(GET arg_PARTS ${text_index} text_file)
    if(NOT EXISTS "${text_file}")
      message(FATAL_ERROR "the notice of ${what} is not at ${text_file}")
    endif()
    file(READ "${text_file}" text)
    string(APPEND notices "\n\n==============================================================================\n"
           "${what}\n==============================================================================\n\n${text}")
  endforeach()
  if(arg_CRLF)
    string(REPLACE "\r\n" "\n" notices "${notices}")
    string(REPLACE "\n" "\r\n" notices "${notices}")
  endif()
  file(WRITE "${arg_OUTPUT}" "${notices}")
endfunction()

# tqm_copy_with_crlf(SOURCE OUTPUT): a text file with Windows line ends.
function(tqm_copy_with_crlf source output)
  file(READ "${source}" text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE "${output}" "${text}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")
endfunction()
