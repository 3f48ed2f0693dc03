// Program versions as four numbers (major.minor.release.build, the form of
// VersaoExecutavel) and the rule that decides whether a version published by
// the maker is offered to the operator.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace conciliacao {

struct TVersao {
  std::array<std::uint32_t, 4> Partes{};

  // Part by part, as numbers: 1.0.0.10 is newer than 1.0.0.9.
  auto operator<=>(const TVersao&) const = default;

  // "1.0.0.3"; leading zeros of the text read are not kept.
  std::string Texto() const;
};

// Reads a version text such as the published version file holds. Blanks and
// line breaks around it (and a UTF-8 byte-order mark before it) are ignored,
// since the file is edited by hand. Anything other than four groups of
// digits separated by dots is no version: an error page served with status
// 200, an empty file, "1.0.0", "1.0.0.3-beta", a number too large.
std::optional<TVersao> LeVersao(std::string_view texto);

// Which published versions are offered to the operator in one run of the
// program. A version is offered when it is newer than the running one and
// newer than every version already offered in this run: a dialog declined
// (or closed to go on working) does not come back at every activation of
// the window, while a version published later still gets its own offer.
class TOfertasAtualizacao {
 public:
  bool DeveOferecer(const TVersao& publicada, const TVersao& atual) const;
  // Records that `versao` was shown to the operator.
  void RegistraOferta(const TVersao& versao);

 private:
  std::optional<TVersao> ultima_oferecida_;
};

}  // namespace conciliacao
