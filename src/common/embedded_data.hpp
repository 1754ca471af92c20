#pragma once
// The assembler directives around files embedded with .incbin: into the read-only data, then
// back to the code. Windows object files (COFF) call that section .rdata and have no .previous.
#if defined(_WIN32)
#define QPH_EMBED_SECTION ".section .rdata,\"dr\"\n"
#define QPH_EMBED_SECTION_END ".text\n"
#else
#define QPH_EMBED_SECTION ".section .rodata\n"
#define QPH_EMBED_SECTION_END ".previous\n"
#endif
