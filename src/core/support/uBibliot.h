// Small free-standing routines shared across the program: padding, turning
// column names into identifiers, the application folder and the version.
#pragma once

#include <string>

namespace conciliacao {

// Pads `text` to `width` characters. Kinds:
//   'C' centred (left padding = (width - n) / 2 rounded half to even),
//   'N' zero-filled on the left, 'P' right-aligned, 'S' left-aligned,
//   'M' text read as a regional amount, written as whole hundredths with at
//       least `width` digits ("12,5", 10 -> "0000001250"); EConvertError when
//       the text is not an amount.
// Padding never cuts the text. Any other kind returns the text unchanged.
std::string PreencheTexto(const std::string& text, int width, char kind);

// Every blank, "/" and "-" becomes "_" ("Numero do Lancamento" ->
// "Numero_do_Lancamento").
std::string TrocaSeparadores(const std::string& text);

// Folder of the running executable, always ending in the path separator.
std::string DiretorioAplicacao();

// The program's version, four numbers ("1.0.0.2"), fixed at build time.
std::string VersaoExecutavel();

// Finds `name` inside `folder` without regard to letter case ("Imagens" and
// "imagens" are the same folder). Returns the path with the separator added
// when `name` names a folder found, or an empty string when there is none.
std::string FindPathIgnoringCase(const std::string& folder, const std::string& name);

}  // namespace conciliacao
