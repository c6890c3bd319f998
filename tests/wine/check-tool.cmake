# memokura-tool.exe under Wine as a Windows user runs it, on files made by the Linux build:
# the password on standard input, paths in Windows' own form, and every byte of what it
# writes compared byte for byte. cmake -DEMULATOR=wine-run -DTOOL=memokura-tool.exe -DDATA=tests/data
# -DWORK=folder -P check-tool.cmake
foreach(var EMULATOR TOOL DATA WORK)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

# Both fixtures hold these memos under this password, the classic one imported by the tool
# from the vault one's export.
set(password "強い pw")
string(HEX "title,body\r\n銀行,口座 1234\r\nメール,\"a@b\r\nc\"\r\n鍵,\r\n" memos_csv)
set(check_tail "メモ: 3 件\n詰まっている: はい\n読めない値: 0 個\n")

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(WRITE "${WORK}/password" "${password}\n")
set(failures 0)

# The Windows form of a path of this machine: Wine's drive Z: is the root.
function(windows_path path out)
  string(REPLACE "/" "\\" native "Z:${path}")
  set(${out} "${native}" PARENT_SCOPE)
endfunction()

# A file's bytes as hexadecimal digits: CMake's strings lose carriage returns on the way.
function(bytes_of path out)
  file(READ "${path}" hex HEX)
  set(${out} "${hex}" PARENT_SCOPE)
endfunction()

# Runs the tool on ini with args: its standard output's bytes in <prefix>_out, its messages
# in <prefix>_err and its status in <prefix>_status.
function(run_tool prefix ini)
  windows_path("${ini}" native)
  execute_process(COMMAND ${EMULATOR} ${TOOL} --file "${native}" --password-stdin ${ARGN}
    INPUT_FILE "${WORK}/password" OUTPUT_FILE "${WORK}/out" ERROR_VARIABLE err RESULT_VARIABLE status)
  bytes_of("${WORK}/out" out)
  set(${prefix}_out "${out}" PARENT_SCOPE)
  set(${prefix}_status "${status}" PARENT_SCOPE)
  set(${prefix}_err "${err}" PARENT_SCOPE)
endfunction()

function(expect what got wanted)
  if(NOT got STREQUAL wanted)
    message(SEND_ERROR "${what}:\n got    [${got}]\n wanted [${wanted}]")
    math(EXPR n "${failures} + 1")
    set(failures ${n} PARENT_SCOPE)
  endif()
endfunction()

foreach(fixture vault1 classic1)
  set(ini "${WORK}/${fixture}.ini")
  file(COPY_FILE "${DATA}/${fixture}.ini" "${ini}")
  if(fixture STREQUAL "vault1")
    set(head "形式: 強い形式 (vault)\n鍵導出: Argon2id 1 回、8 KiB\n")
  else()
    set(head "形式: 従来の形式 (classic)\n鍵導出: なし\n")
  endif()

  run_tool(check "${ini}" check)
  expect("${fixture}: check's status (${check_err})" "${check_status}" 0)
  string(HEX "${head}${check_tail}" report)
  expect("${fixture}: check's report" "${check_out}" "${report}")

  # To standard output, and into a file named in Windows' form, written by the atomic save.
  run_tool(export "${ini}" export --format csv)
  expect("${fixture}: export's status (${export_err})" "${export_status}" 0)
  expect("${fixture}: export to standard output" "${export_out}" "${memos_csv}")
  windows_path("${WORK}/${fixture}.csv" output)
  run_tool(export "${ini}" export --output "${output}")
  expect("${fixture}: export's status (${export_err})" "${export_status}" 0)
  bytes_of("${WORK}/${fixture}.csv" exported)
  expect("${fixture}: export to ${output}" "${exported}" "${memos_csv}")
endforeach()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of the tool's results were wrong")
endif()
