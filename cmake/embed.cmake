# qph_embed(<target> <symbol> <file>): links <file>'s bytes into <target> as
#   extern "C" const unsigned char <symbol>[]; extern "C" const std::size_t <symbol>_size;
# The bytes are followed by a NUL that the size does not count, so text can serve as a C string.
# The assembler's .incbin reads the file directly, so even multi-megabyte modules embed fast.
function(qph_embed target symbol file)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/embedded/${symbol}.cpp")
  file(WRITE "${out}.in" "#include <cstddef>

#include \"common/embedded_data.hpp\"

__asm__(QPH_EMBED_SECTION
        \".global ${symbol}\\n\"
        \".balign 16\\n\"
        \"${symbol}:\\n\"
        \".incbin \\\"@QPH_EMBED_FILE@\\\"\\n\"
        \"${symbol}_end:\\n\"
        \".byte 0\\n\"
        \".global ${symbol}_size\\n\"
        \".balign 8\\n\"
        \"${symbol}_size:\\n\"
        \".quad ${symbol}_end - ${symbol}\\n\"
        QPH_EMBED_SECTION_END);
")
  set(QPH_EMBED_FILE "${file}")
  configure_file("${out}.in" "${out}" @ONLY)
  target_sources(${target} PRIVATE "${out}")
  set_source_files_properties("${out}" PROPERTIES OBJECT_DEPENDS "${file}")
endfunction()
