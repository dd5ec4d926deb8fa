# The one version number of the project: the Linux build, the Windows builds, both tools'
# --version, the release archives and the Windows VERSIONINFO resources all take it from here.
# VEX_VERSION_FULL adds the commit when the tree is a git checkout ("0.2.0 (git 1a2b3c4)").
set(VEX_VERSION 0.2.0)

set(VEX_VERSION_FULL ${VEX_VERSION})
get_filename_component(vex_version_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
if(EXISTS "${vex_version_root}/.git")  # a folder, or a worktree's file
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} -C "${vex_version_root}" describe --always --dirty
                            --abbrev=10 --match "v[0-9]*"
                    OUTPUT_VARIABLE vex_version_commit OUTPUT_STRIP_TRAILING_WHITESPACE
                    ERROR_QUIET RESULT_VARIABLE vex_version_git_result)
    if(vex_version_git_result EQUAL 0 AND NOT vex_version_commit STREQUAL "")
      set(VEX_VERSION_FULL "${VEX_VERSION} (git ${vex_version_commit})")
    endif()
    # A new commit configures the build again, so that --version names it: HEAD, the branch it
    # names (loose or packed) and, in a worktree, the files git keeps elsewhere.
    if(NOT CMAKE_SCRIPT_MODE_FILE)
      execute_process(COMMAND ${GIT_EXECUTABLE} -C "${vex_version_root}" symbolic-ref -q HEAD
                      OUTPUT_VARIABLE vex_version_ref OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      set(vex_version_watch)
      foreach(name HEAD packed-refs ${vex_version_ref})
        execute_process(COMMAND ${GIT_EXECUTABLE} -C "${vex_version_root}" rev-parse --git-path ${name}
                        OUTPUT_VARIABLE vex_version_path OUTPUT_STRIP_TRAILING_WHITESPACE
                        ERROR_QUIET)
        get_filename_component(vex_version_path "${vex_version_path}" ABSOLUTE
                               BASE_DIR "${vex_version_root}")
        if(EXISTS "${vex_version_path}")
          list(APPEND vex_version_watch "${vex_version_path}")
        endif()
      endforeach()
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${vex_version_watch})
    endif()
  endif()
endif()
