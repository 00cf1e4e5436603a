/* Where Dravelin.aex keeps its property list: the resource id and language
   the host looks it up by. Read by the resource compiler (Dravelin.rc) as
   well as by C++, so it holds only macros. */
#pragma once

#define DRAVELIN_PIPL_ID 16000
/* US English: LANG_ENGLISH, SUBLANG_ENGLISH_US (1033). */
#define DRAVELIN_PIPL_LANGUAGE 9
#define DRAVELIN_PIPL_SUBLANGUAGE 1
