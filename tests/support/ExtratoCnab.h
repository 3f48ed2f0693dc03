// Small CNAB 240 statement files written by the tests (service 04, form 40,
// segment E): records of 240 characters built field by field at their
// positions (counted from 1), so that a test can also spoil one record.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace teste {

// A record of blanks with fields set at 1-based positions.
struct RegistroCnab {
  std::string r = std::string(240, ' ');
  RegistroCnab& Poe(size_t de, std::string_view v) {
    r.replace(de - 1, v.size(), v);
    return *this;
  }
  // A number zero-padded to the field's width.
  RegistroCnab& Num(size_t de, size_t ate, int64_t n) {
    std::string t = std::to_string(n);
    return Poe(de, std::string(ate - de + 1 - t.size(), '0') + t);
  }
  // Amount in cents at 151-168 and its D/C at 169.
  RegistroCnab& Valor(int64_t centavos) {
    Num(151, 168, std::llabs(centavos));
    return Poe(169, centavos < 0 ? "D" : "C");
  }
};

struct LancamentoCnab {
  const char* data;  // DDMMAAAA
  int64_t centavos;  // negative: debit
  const char* historico;
  const char* documento = "";
};

struct LoteCnab {
  const char* conta = "000000012345";
  const char* dv = "6";
  const char* data_inicial = "01032024";
  int64_t saldo_inicial = 100000;
  const char* data_final = "31032024";
  int64_t saldo_final = 100000;  // ArquivoCnab makes it close when `fecha`
  std::vector<LancamentoCnab> lancamentos;
  bool fecha = true;
};

// The records of a statement file: file header, each lot (header, segments
// E, trailer with its count and sums) and the file trailer.
inline std::vector<std::string> RegistrosCnab(const std::vector<LoteCnab>& lotes, const char* banco = "237") {
  std::vector<std::string> rs;
  rs.push_back(RegistroCnab().Poe(1, banco).Poe(4, "0000").Poe(8, "0").Poe(144, "05042024").r);
  int numero = 0;
  for (const LoteCnab& l : lotes) {
    ++numero;
    int64_t debitos = 0, creditos = 0, soma = 0;
    for (const LancamentoCnab& e : l.lancamentos) {
      (e.centavos < 0 ? debitos : creditos) += std::llabs(e.centavos);
      soma += e.centavos;
    }
    RegistroCnab h;
    h.Poe(1, banco).Num(4, 7, numero).Poe(8, "1").Poe(9, "E").Poe(10, "04").Poe(12, "40").Poe(53, "01234")
        .Poe(58, "5").Poe(59, l.conta).Poe(71, l.dv).Poe(73, "EMPRESA EXEMPLO LTDA").Poe(143, l.data_inicial)
        .Valor(l.saldo_inicial).Poe(170, "F").Poe(171, "BRL");
    rs.push_back(h.r);
    int registro = 0;
    for (const LancamentoCnab& e : l.lancamentos) {
      RegistroCnab d;
      d.Poe(1, banco).Num(4, 7, numero).Poe(8, "3").Num(9, 13, ++registro).Poe(14, "E").Poe(109, "DPV")
          .Poe(135, e.data).Poe(143, e.data).Valor(e.centavos).Poe(170, e.centavos < 0 ? "105" : "202")
          .Poe(173, "0001").Poe(177, e.historico).Poe(202, e.documento);
      rs.push_back(d.r);
    }
    RegistroCnab t;
    t.Poe(1, banco).Num(4, 7, numero).Poe(8, "5").Poe(143, l.data_final)
        .Valor(l.fecha ? l.saldo_inicial + soma : l.saldo_final).Poe(170, "F")
        .Num(171, 176, static_cast<int64_t>(l.lancamentos.size()) + 2).Num(177, 194, debitos).Num(195, 212, creditos);
    rs.push_back(t.r);
  }
  rs.push_back(RegistroCnab().Poe(1, banco).Poe(4, "9999").Poe(8, "9").Num(18, 23, static_cast<int64_t>(lotes.size()))
                   .Num(24, 29, static_cast<int64_t>(rs.size()) + 1).r);
  return rs;
}

inline std::string JuntaCnab(const std::vector<std::string>& registros, const char* fim = "\r\n") {
  std::string t;
  for (const std::string& r : registros) t += r + fim;
  return t;
}

inline std::string ArquivoCnab(const std::vector<LoteCnab>& lotes, const char* banco = "237") {
  return JuntaCnab(RegistrosCnab(lotes, banco));
}

}  // namespace teste
