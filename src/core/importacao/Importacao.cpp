/*
 * Turns a parsed table (a CSV file or one sheet of an XLSX workbook) into rows of column values
 * for one of six import kinds. CamposDo gives each kind's fields. ConverterLinhas maps headers to
 * fields, first from the operator's --colunas and then by synonyms, and rejects the whole file
 * when a required column is missing or, for the ledger, when the money columns disagree. It then
 * converts each row into a Registro and collects every problem of that row as a Recusa. Converter
 * adds the header and the matched columns to a thrown ImportacaoRecusada, and ConverterTudo runs
 * Converter on each sheet of a workbook whose name is a kind.
 */
#include "importacao/Importacao.h"
#include "importacao/Xlsx.h"

// GCC 12 takes the optional amount, set on every path that reads it, for
// one read before it is set.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <cstdint>
#include <cstdio>
#include <limits>
#include <set>

#include "support/Regional.h"
#include "support/Text.h"

namespace conciliacao::importacao {

namespace {

// How a cell is checked and rewritten: Texto is kept as trimmed, Inteiro must be at most nine
// digits and loses its leading zeros, Data becomes yyyy-mm-dd.
enum class Forma { Texto, Inteiro, Data };

// One importable field. `nome` is the key in the column map and in --colunas. A field with an
// empty `coluna` is not copied by the row loop: for the ledger, valor, entrada, saida, tipo and dc
// only decide Tipo_Movimento and Valor.
struct Campo {
  const char* nome;    // for --colunas and the messages
  const char* coluna;  // of the table; empty for the ledger's money fields
  std::vector<const char*> sinonimos;
  // A required field with no matched column rejects the whole file; an empty cell in it rejects
  // only that row.
  bool obrigatorio;
  Forma forma = Forma::Texto;
};

// The fields of each kind, in the order the headers are matched: a header is
// taken by the first field that knows its name.
const std::vector<Campo>& CamposDo(TipoImportacao tipo) {
  // Field order decides ties. In contas the header "Conta" goes to numero, because codigo does not
  // list "conta". In plano the same header goes to codigo.
  static const std::vector<Campo> contas = {
      {"codigo", "Codigo_da_Conta", {"codigo", "codigo da conta", "cod", "cod conta"}, true},
      {"banco", "Numero_do_Banco",
       {"banco", "numero do banco", "n banco", "codigo do banco", "cod banco"}, true, Forma::Inteiro},
      {"numero", "Numero_da_Conta",
       {"numero da conta", "conta", "conta corrente", "numero", "n conta", "c/c"}, true},
      {"nomebanco", "Nome_do_Banco", {"nome do banco", "instituicao"}, false},
      {"descricao", "Descricao_da_Conta", {"descricao", "descricao da conta", "nome"}, false},
      {"plano", "Conta_Contabil",
       {"plano de contas", "plano", "conta contabil", "codigo plano conta"}, false},
  };
  static const std::vector<Campo> plano = {
      {"codigo", "Codigo_Plano_Conta",
       {"codigo", "cod", "conta", "plano de contas", "codigo plano conta"}, true},
      {"descricao", "Descricao_Plano_Conta", {"descricao", "nome", "descricao da conta"}, true},
      {"contabil", "Conta_Contabil", {"conta contabil", "contabil"}, false},
      {"tipo", "Tipo_de_Conta", {"tipo", "tipo de conta", "tipo conta"}, false},
      {"tipocusto", "Tipo_Custo", {"tipo de custo", "tipo custo", "custo"}, false},
      {"historico", "Codigo_do_Historico",
       {"historico", "codigo do historico", "historico padrao"}, false},
  };
  static const std::vector<Campo> ccusto = {
      {"codigo", "Codigo_CCusto", {"codigo", "cod", "centro de custo", "ccusto"}, true},
      {"descricao", "Descricao_CCusto", {"descricao", "nome"}, true},
      {"contabil", "Conta_Contabil", {"conta contabil", "contabil"}, false},
  };
  static const std::vector<Campo> tipos = {
      {"codigo", "Tipo_de_Lancamento",
       {"codigo", "cod", "tipo", "tipo de lancamento", "tipo lancamento"}, true},
      {"descricao", "Descricao_do_Lancamento", {"descricao", "nome"}, true},
      {"operacao", "OpTpOper_Bco",
       {"operacao", "operacao banco", "operacao bancaria", "op banco", "codigo da operacao"}, true},
      {"contabil", "Conta_Contabil", {"conta contabil", "contabil"}, false},
  };
  static const std::vector<Campo> historicos = {
      {"codigo", "Codigo_do_Historico", {"codigo", "cod", "codigo do historico"}, true},
      {"texto", "Descricao_do_Historico",
       {"texto", "descricao", "historico", "descricao do historico"}, true},
      {"debito", "Conta_Debito", {"conta debito", "debito", "conta a debito"}, false},
      {"credito", "Conta_Credito", {"conta credito", "credito", "conta a credito"}, false},
  };
  // In the ledger a header "Descrição" goes to historico, since historico comes before any other
  // field that lists "descricao". "Tipo" goes to the money-direction field tipo, not to
  // tipolancamento.
  static const std::vector<Campo> lancamentos = {
      {"data", "Data",
       {"data", "data do movimento", "data movimento", "dt mov", "dt", "data do lancamento",
        "data lancamento"},
       true, Forma::Data},
      {"valor", "", {"valor", "valor r$", "vlr", "valor do lancamento", "montante"}, false},
      {"entrada", "", {"entrada", "entradas"}, false},
      {"saida", "", {"saida", "saidas"}, false},
      {"tipo", "", {"tipo", "tipo movimento", "tipo do movimento", "e/s", "entrada/saida"}, false},
      {"dc", "", {"d/c", "dc", "debito/credito", "natureza"}, false},
      {"historico", "Descricao_do_Historico",
       {"historico", "descricao", "complemento", "descricao do historico"}, true},
      {"codhistorico", "Codigo_do_Historico",
       {"codigo do historico", "cod historico", "historico padrao"}, false},
      {"documento", "Numero_do_Documento",
       {"documento", "doc", "numero do documento", "n documento"}, false},
      {"conta", "Codigo_da_Conta", {"conta", "conta bancaria", "conta corrente", "codigo da conta"},
       false},
      {"plano", "Codigo_Plano_Conta",
       {"plano de contas", "plano", "conta contabil", "codigo plano conta", "contrapartida"}, false},
      {"ccusto", "Codigo_CCusto", {"centro de custo", "ccusto", "centro custo", "cc"}, false},
      {"tipolancamento", "Tipo_do_Lancamento", {"tipo de lancamento", "tipo lancamento"}, false},
      {"codigo", "Lancamento_Gerador",
       {"codigo externo", "lancamento", "numero do lancamento", "n lancamento", "id"}, false},
  };
  switch (tipo) {
    case TipoImportacao::Contas: return contas;
    case TipoImportacao::Plano: return plano;
    case TipoImportacao::CCusto: return ccusto;
    case TipoImportacao::Tipos: return tipos;
    case TipoImportacao::Historicos: return historicos;
    case TipoImportacao::Lancamentos: return lancamentos;
  }
  // Reached only for a value outside the enumeration.
  return contas;
}

// Accented letters of Latin-1 (as UTF-8) to their plain letter.
char SemAcento(uint32_t cp) {
  // Indexed by code point minus 0xC0. A '\0' entry drops the letter, and it also ends the loop in
  // NormalizarNome's caller check, since a null char is false.
  static const char* const tabela =
      // À..ÿ, 0xC0..0xFF; '\0' for what has no plain letter.
      "AAAAAAACEEEEIIII" "DNOOOOO\0OUUUUY\0s" "aaaaaaaceeeeiiii" "dnooooo\0ouuuuy\0y";
  if (cp >= 0xC0 && cp <= 0xFF) return tabela[cp - 0xC0];
  return '\0';
}

// Formats cents with a dot and two decimals, for example -12345 gives "-123.45" and 5 gives
// "0.05". The magnitude is taken through unsigned subtraction, so even the smallest long long does
// not overflow when negated.
std::string Centavos(long long c) {
  const bool negativo = c < 0;
  const unsigned long long a = negativo ? 0ULL - static_cast<unsigned long long>(c) : c;
  char buf[40];
  std::snprintf(buf, sizeof buf, "%s%llu.%02llu", negativo ? "-" : "", a / 100, a % 100);
  return buf;
}

// A 64-bit FNV-1a digest: the key only has to tell the rows of the books
// apart, and the same row must give the same key on every machine.
uint64_t Fnv1a(std::string_view s) {
  uint64_t h = 1469598103934665603ULL;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  return h;
}

// "#" and nine base-36 characters: ten, the size of Lancamento_Gerador, and
// never a code of the file's own (those do not start with "#").
std::string ChaveDigerida(std::string_view identidade) {
  // Nine base-36 digits, most significant first, hold h modulo 36^9. The higher part of the hash
  // is dropped, and the key is zero-padded to a fixed width of ten characters with the "#".
  uint64_t h = Fnv1a(identidade);
  std::string s(9, '0');
  for (int i = 8; i >= 0; --i) {
    s[i] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[h % 36];
    h /= 36;
  }
  return "#" + s;
}

// indice -1 means the field has no column. `cabecalho` is the header text as it stands in the
// file, used in messages.
struct Coluna {
  int indice = -1;
  std::string cabecalho;
  bool Existe() const { return indice >= 0; }
};

}  // namespace

std::optional<TipoImportacao> TipoPorNome(std::string_view nome) {
  // Compared after normalization, so "Lançamentos", "LANCAMENTOS" and "C. Custo" (as "ccusto") are
  // all recognised.
  const std::string n = NormalizarNome(nome);
  if (n == "contas") return TipoImportacao::Contas;
  if (n == "plano") return TipoImportacao::Plano;
  if (n == "ccusto") return TipoImportacao::CCusto;
  if (n == "tipos") return TipoImportacao::Tipos;
  if (n == "historicos") return TipoImportacao::Historicos;
  if (n == "lancamentos") return TipoImportacao::Lancamentos;
  return std::nullopt;
}

const char* NomeDoTipo(TipoImportacao tipo) {
  switch (tipo) {
    case TipoImportacao::Contas: return "contas";
    case TipoImportacao::Plano: return "plano";
    case TipoImportacao::CCusto: return "ccusto";
    case TipoImportacao::Tipos: return "tipos";
    case TipoImportacao::Historicos: return "historicos";
    case TipoImportacao::Lancamentos: return "lancamentos";
  }
  return "";
}

const char* TabelaDoTipo(TipoImportacao tipo) {
  switch (tipo) {
    case TipoImportacao::Contas: return "COR_CONTA";
    case TipoImportacao::Plano: return "COR_PLCONTAS";
    case TipoImportacao::CCusto: return "COR_CCUSTO";
    case TipoImportacao::Tipos: return "CAD_TPLANC";
    case TipoImportacao::Historicos: return "CAD_HISTORIC";
    case TipoImportacao::Lancamentos: return "COR_MOVCONT";
  }
  return "";
}

std::vector<std::string> NomesDosCampos(TipoImportacao tipo) {
  std::vector<std::string> nomes;
  for (const Campo& c : CamposDo(tipo)) nomes.push_back(c.nome);
  return nomes;
}

// The table columns a kind writes, in field order. In place of the ledger's field "valor" it lists
// the two derived columns Tipo_Movimento and Valor. Fields entrada, saida, tipo and dc add
// nothing.
std::vector<std::string> ColunasDoTipo(TipoImportacao tipo) {
  std::vector<std::string> colunas;
  for (const Campo& c : CamposDo(tipo)) {
    if (*c.coluna) colunas.push_back(c.coluna);
    else if (std::string_view(c.nome) == "valor") colunas.insert(colunas.end(), {"Tipo_Movimento", "Valor"});
  }
  return colunas;
}

std::string Recusa::Texto() const {
  // For example linha 12, coluna "Valor", valor "abc" and motivo "não é um valor" give `linha 12,
  // coluna Valor: "abc" não é um valor`. When a column is named, the value is quoted even when
  // empty, so a blank cell shows as "".
  std::string s = (planilha.empty() ? "" : "planilha " + planilha + ", ") + "linha " + std::to_string(linha);
  if (!coluna.empty()) s += ", coluna " + coluna;
  s += ": ";
  if (!valor.empty() || !coluna.empty()) s += "\"" + valor + "\" ";
  return s + motivo;
}

// Keeps only lower-case ASCII letters and digits, with accented Latin-1 letters reduced to their
// plain letter. "Descrição da Conta" becomes "descricaodaconta", and "Nº Conta" becomes "nconta"
// because º is below 0xC0. Text that is not valid UTF-8 is read as Windows-1252 first.
std::string NormalizarNome(std::string_view texto) {
  std::string out;
  const std::string utf8 = IsValidUtf8(texto) ? std::string(texto) : Cp1252ToUtf8(texto);
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char c = utf8[i];
    if (c < 0x80) {
      if (c >= 'A' && c <= 'Z') out += static_cast<char>(c - 'A' + 'a');
      else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out += static_cast<char>(c);
      ++i;
      continue;
    }
    // Two-byte sequences hold the accented letters; longer ones are dropped.
    if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
      const uint32_t cp = ((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F);
      if (char p = SemAcento(cp)) out += static_cast<char>(p >= 'A' && p <= 'Z' ? p - 'A' + 'a' : p);
      i += 2;
    } else {
      ++i;
      while (i < utf8.size() && (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) ++i;
    }
  }
  return out;
}

// Parses a Brazilian or plain amount into cents. "R$ 1.234,56" gives 123456, "(10,5)" gives -1050,
// "1.23" gives 123 and "1.234" gives 123400, because three digits after a lone dot mark thousands.
// "1,234" gives none, since more than two decimals are refused.
std::optional<long long> LerCentavos(std::string_view entrada) {
  std::string t = Trim(entrada);
  bool negativo = false;
  if (t.size() >= 2 && t.front() == '(' && t.back() == ')') {
    negativo = true;
    t = Trim(std::string_view(t).substr(1, t.size() - 2));
  }
  if (!t.empty() && (t[0] == '-' || t[0] == '+')) {
    // A sign inside parentheses, as in "(-5)", is refused rather than read twice.
    if (negativo) return std::nullopt;
    negativo = t[0] == '-';
    t = Trim(std::string_view(t).substr(1));
  }
  // "R$" is only taken after the sign: "-R$ 5" gives -500, while "R$ -5" leaves "-5", and the '-'
  // then fails the digit check.
  if (t.rfind("R$", 0) == 0) t = Trim(std::string_view(t).substr(2));
  if (t.empty()) return std::nullopt;

  // Where the decimals start: the comma when there is one; else a single
  // dot, unless exactly three digits follow it (a thousands dot).
  size_t virgula = t.find(',');
  size_t decimal = std::string::npos;
  if (virgula != std::string::npos) {
    if (t.find(',', virgula + 1) != std::string::npos) return std::nullopt;
    decimal = virgula;
  } else {
    const size_t ponto = t.find('.');
    if (ponto != std::string::npos && t.find('.', ponto + 1) == std::string::npos &&
        t.size() - ponto - 1 != 3)
      decimal = ponto;
  }
  const std::string_view inteira = std::string_view(t).substr(0, decimal);
  const std::string_view fracao =
      decimal == std::string::npos ? std::string_view() : std::string_view(t).substr(decimal + 1);
  if (inteira.empty() || fracao.size() > 2 || (decimal != std::string::npos && fracao.empty()))
    return std::nullopt;
  // Thousands dots, when there are any, come every three digits.
  long long valor = 0;
  // -1 before the first dot. The first group may hold one to three digits (a dot after more than
  // three is refused), and every later group exactly three. "12.34,00" fails at the end check
  // because its last group has two digits.
  int digitosDesdePonto = -1;
  for (size_t i = 0; i < inteira.size(); ++i) {
    const char c = inteira[i];
    if (c == '.') {
      if (i == 0 || (digitosDesdePonto >= 0 && digitosDesdePonto != 3) ||
          (digitosDesdePonto < 0 && i > 3))
        return std::nullopt;
      digitosDesdePonto = 0;
      continue;
    }
    if (c < '0' || c > '9') return std::nullopt;
    // Bounding by max/1000 rather than max/10 leaves room for the multiplication by 10 here and
    // the later multiplication by 100 plus the cents.
    if (valor > std::numeric_limits<long long>::max() / 1000) return std::nullopt;
    valor = valor * 10 + (c - '0');
    if (digitosDesdePonto >= 0) ++digitosDesdePonto;
  }
  if (digitosDesdePonto >= 0 && digitosDesdePonto != 3) return std::nullopt;
  long long centavos = valor * 100;
  // Pads the fraction to two digits, so ",5" counts as 50 cents and a missing fraction as 00.
  for (size_t i = 0; i < 2; ++i) {
    const char c = i < fracao.size() ? fracao[i] : '0';
    if (c < '0' || c > '9') return std::nullopt;
    centavos += (c - '0') * (i == 0 ? 10 : 1);
  }
  return negativo ? -centavos : centavos;
}

// Accepts "2011-01-31" (exactly ten characters) or d/m/yyyy with one- or two-digit day and month.
// "31/1/2011" gives "2011-01-31". Two-digit years fail the length check, and years before 1900 or
// impossible dates such as 31/02 give none.
std::optional<std::string> LerData(std::string_view entrada) {
  const std::string t = Trim(entrada);
  auto numero = [&](size_t de, size_t ate, int& out) {
    if (ate <= de) return false;
    out = 0;
    for (size_t i = de; i < ate; ++i) {
      if (t[i] < '0' || t[i] > '9') return false;
      out = out * 10 + (t[i] - '0');
    }
    return true;
  };
  int ano = 0, mes = 0, dia = 0;
  bool ok = false;
  if (t.size() == 10 && t[4] == '-' && t[7] == '-') {
    ok = numero(0, 4, ano) && numero(5, 7, mes) && numero(8, 10, dia);
  } else {
    const size_t a = t.find('/');
    const size_t b = a == std::string::npos ? a : t.find('/', a + 1);
    if (b != std::string::npos && a >= 1 && a <= 2 && b - a - 1 >= 1 && b - a - 1 <= 2 &&
        t.size() - b - 1 == 4)
      ok = numero(0, a, dia) && numero(a + 1, b, mes) && numero(b + 1, t.size(), ano);
  }
  if (!ok || ano < 1900 || !TryEncodeDate(ano, mes, dia)) return std::nullopt;
  auto dois = [](int v) { return std::string{static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)}; };
  return std::to_string(ano) + "-" + dois(mes) + "-" + dois(dia);
}

namespace {

// `achadas` is filled as matching goes on, so Converter can still report the columns found when
// this throws.
Conversao ConverterLinhas(TipoImportacao tipo, const Planilha& planilha, const OpcoesImportacao& opcoes,
                          std::map<std::string, Coluna>& achadas /* field name -> column */) {
  const std::vector<Campo>& campos = CamposDo(tipo);
  std::set<int> usadas;
  std::set<std::string> semColuna;  // fields the operator left without one

  // The first header whose normalized form equals the name's. A name that normalizes to nothing
  // never matches.
  auto indiceDoCabecalho = [&](std::string_view nome) {
    const std::string n = NormalizarNome(nome);
    for (size_t i = 0; i < planilha.cabecalho.size(); ++i)
      if (!n.empty() && NormalizarNome(planilha.cabecalho[i]) == n) return static_cast<int>(i);
    return -1;
  };
  // The operator's mapping first.
  for (const std::string& par : Split(opcoes.colunas, ';')) {
    if (Trim(par).empty()) continue;
    const size_t igual = par.find('=');
    if (igual == std::string::npos)
      throw ImportacaoRecusada("--colunas: \"" + Trim(par) + "\" não tem a forma campo=Cabeçalho");
    const std::string nome = NormalizarNome(par.substr(0, igual));
    const std::string cabecalho = Trim(par.substr(igual + 1));
    const Campo* campo = nullptr;
    for (const Campo& c : campos)
      if (nome == c.nome) campo = &c;
    if (!campo) {
      std::string lista;
      for (const Campo& c : campos) lista += (lista.empty() ? "" : ", ") + std::string(c.nome);
      throw ImportacaoRecusada(std::string("--colunas: ") + NomeDoTipo(tipo) + " não tem o campo \"" +
                               Trim(par.substr(0, igual)) + "\" (campos: " + lista + ")");
    }
    if (cabecalho.empty()) {
      semColuna.insert(campo->nome);
      achadas.erase(campo->nome);
      continue;
    }
    const int i = indiceDoCabecalho(cabecalho);
    if (i < 0)
      throw ImportacaoRecusada("--colunas: o arquivo não tem a coluna \"" + cabecalho + "\"");
    // A later pair for the same field replaces the earlier one. `usadas` only keeps the column
    // from synonym matching, so two pairs may name the same column.
    achadas[campo->nome] = Coluna{i, planilha.cabecalho[i]};
    usadas.insert(i);
  }
  // Then the headers, each taken by the first field that knows its name.
  for (size_t i = 0; i < planilha.cabecalho.size(); ++i) {
    if (usadas.count(static_cast<int>(i))) continue;
    const std::string n = NormalizarNome(planilha.cabecalho[i]);
    if (n.empty()) continue;
    for (const Campo& c : campos) {
      if (achadas.count(c.nome) || semColuna.count(c.nome)) continue;
      bool conhece = false;
      for (const char* s : c.sinonimos) conhece = conhece || NormalizarNome(s) == n;
      if (conhece) {
        achadas[c.nome] = Coluna{static_cast<int>(i), planilha.cabecalho[i]};
        usadas.insert(static_cast<int>(i));
        break;
      }
    }
  }
  auto coluna = [&](const char* nome) -> Coluna {
    auto it = achadas.find(nome);
    return it == achadas.end() ? Coluna{} : it->second;
  };
  auto faltando = [&](const std::string& nome, const std::string& porque) {
    std::string cab;
    for (const std::string& c : planilha.cabecalho) cab += (cab.empty() ? "\"" : ", \"") + c + "\"";
    return ImportacaoRecusada("falta a coluna " + nome + porque + "; o cabeçalho do arquivo tem " +
                              cab + " (diga qual é com --colunas \"" + nome + "=Cabeçalho\")");
  };
  // Mapping a required field to nothing, for example "historico=" for the ledger, also ends here
  // with a missing-column error.
  for (const Campo& c : campos)
    if (c.obrigatorio && !coluna(c.nome).Existe()) throw faltando(c.nome, "");

  // Which way the ledger's money goes: exactly one of the accepted forms.
  const bool lancamentos = tipo == TipoImportacao::Lancamentos;
  const Coluna cValor = coluna("valor"), cEntrada = coluna("entrada"), cSaida = coluna("saida"),
               cTipo = coluna("tipo"), cDc = coluna("dc"), cConta = coluna("conta");
  if (lancamentos) {
    if (cDc.Existe() && !opcoes.dc)
      throw ImportacaoRecusada(
          "a coluna " + cDc.cabecalho +
          " diz D ou C, e D quer dizer saída num extrato do banco mas entrada no razão da conta "
          "bancária: diga qual com --dc banco (D é saída) ou --dc contabil (D é entrada)");
    if (cDc.Existe() && cTipo.Existe())
      throw ImportacaoRecusada("as colunas " + cTipo.cabecalho + " e " + cDc.cabecalho +
                               " dizem as duas se o valor entra ou sai; deixe só uma com --colunas");
    if ((cEntrada.Existe() || cSaida.Existe()) && (cValor.Existe() || cTipo.Existe() || cDc.Existe()))
      throw ImportacaoRecusada(
          "o arquivo tem colunas de entrada e saída e também " +
          (cValor.Existe() ? cValor.cabecalho : cTipo.Existe() ? cTipo.cabecalho : cDc.cabecalho) +
          ": o sentido do valor ficaria ambíguo");
    if (!cValor.Existe() && !cEntrada.Existe() && !cSaida.Existe())
      throw faltando("valor", " (ou as colunas entrada e saída)");
    if ((cTipo.Existe() || cDc.Existe()) && !cValor.Existe()) throw faltando("valor", "");
    if (cConta.Existe() && !opcoes.conta.empty())
      throw ImportacaoRecusada(
          "o arquivo tem a coluna " + cConta.cabecalho + " e --conta " + opcoes.conta +
          " também foi dado; se a coluna não é a conta bancária, diga o que ela é com --colunas "
          "(por exemplo --colunas \"plano=" + cConta.cabecalho + "\")");
    if (!cConta.Existe() && opcoes.conta.empty())
      throw faltando("conta", " (a conta bancária de cada lançamento, ou --conta CODIGO)");
  }

  Conversao conversao;
  conversao.tipo = tipo;
  conversao.cabecalhoDoArquivo = planilha.cabecalho;
  // `colunas` maps field name to header, and `cabecalhos` maps table column to header. The
  // ledger's Valor is shown against whichever column holds the amount, and Codigo_da_Conta against
  // "--conta" when the option fills it.
  for (const auto& [nome, c] : achadas) conversao.colunas[nome] = c.cabecalho;
  for (const Campo& c : campos)
    if (*c.coluna && coluna(c.nome).Existe()) conversao.cabecalhos[c.coluna] = coluna(c.nome).cabecalho;
  if (lancamentos) {
    const Coluna& cv = cValor.Existe() ? cValor : cEntrada.Existe() ? cEntrada : cSaida;
    conversao.cabecalhos["Valor"] = cv.cabecalho;
    if (!cConta.Existe()) conversao.cabecalhos["Codigo_da_Conta"] = "--conta";
  }
  std::map<std::string, int> codigos;       // code of a master row -> its line
  std::map<std::string, int> externos;      // the ledger's own code -> its line
  std::map<std::string, int> repeticoes;    // digest key -> rows seen with it
  for (const LinhaPlanilha& linha : planilha.linhas) {
    // A missing column, or a row shorter than the header, reads as an empty cell.
    auto valorDe = [&](const Coluna& c) -> std::string {
      if (!c.Existe() || c.indice >= static_cast<int>(linha.campos.size())) return "";
      return Trim(linha.campos[c.indice]);
    };
    // A row is refused when any refusal was added after this point. Every problem of the row is
    // recorded, not only the first.
    size_t recusasAntes = conversao.recusas.size();
    auto recusar = [&](const Coluna& c, std::string valor, std::string motivo) {
      conversao.recusas.push_back(Recusa{linha.linha, c.cabecalho, std::move(valor), std::move(motivo), {}});
    };
    Registro r;
    r.linha = linha.linha;
    for (const Campo& campo : campos) {
      if (!*campo.coluna) continue;
      const Coluna c = coluna(campo.nome);
      if (!c.Existe()) continue;
      std::string v = valorDe(c);
      // An empty optional cell leaves the column out of the record; an empty required cell is
      // refused.
      if (v.empty()) {
        if (campo.obrigatorio) recusar(c, v, "está vazio");
        continue;
      }
      if (campo.forma == Forma::Data) {
        auto d = LerData(v);
        if (!d) {
          recusar(c, v, "não é uma data");
          continue;
        }
        v = *d;
      } else if (campo.forma == Forma::Inteiro) {
        bool digitos = v.size() <= 9;
        for (char ch : v) digitos = digitos && ch >= '0' && ch <= '9';
        if (!digitos) {
          recusar(c, v, "não é um número");
          continue;
        }
        // Nine digits at most, so stol cannot overflow. Leading zeros are dropped, so "007" is
        // stored as "7".
        v = std::to_string(std::stol(v));
      }
      r.campos[campo.coluna] = v;
    }

    if (lancamentos) {
      // The amount and its way: stored as the product stores entries, money
      // in ("E") negative and money out ("S") positive.
      // The amount in cents, none while it is unknown or refused.
      std::optional<long long> centavos;
      char sentido = 0;
      auto lerValor = [&](const Coluna& c) -> std::optional<long long> {
        const std::string v = valorDe(c);
        auto x = LerCentavos(v);
        if (!x) recusar(c, v, v.empty() ? "está vazio" : "não é um valor");
        return x;
      };
      if (cEntrada.Existe() || cSaida.Existe()) {
        const std::string e = valorDe(cEntrada), s = valorDe(cSaida);
        // A cell counts as zero when empty or when it reads as 0, such as "0,00". An unreadable
        // cell is non-zero here, so lerValor later refuses it as "não é um valor".
        auto valorZero = [](const std::string& v) { auto x = LerCentavos(v); return v.empty() || (x && *x == 0); };
        if (!valorZero(e) && !valorZero(s)) {
          recusar(cSaida, s, "preenchida na mesma linha que " + cEntrada.cabecalho + " (\"" + e + "\")");
        } else if (!valorZero(e)) {
          centavos = lerValor(cEntrada), sentido = 'E';
        } else if (!valorZero(s)) {
          centavos = lerValor(cSaida), sentido = 'S';
        } else {
          recusar(cEntrada.Existe() ? cEntrada : cSaida, e, "sem valor de entrada nem de saída");
        }
        if (centavos && *centavos < 0) {
          recusar(sentido == 'E' ? cEntrada : cSaida, valorDe(sentido == 'E' ? cEntrada : cSaida),
                  "é negativo numa coluna que já diz o sentido");
          centavos.reset();
        }
      } else if (cTipo.Existe() || cDc.Existe()) {
        const Coluna& cs = cTipo.Existe() ? cTipo : cDc;
        const std::string t = valorDe(cs);
        const std::string n = NormalizarNome(t);
        if (cTipo.Existe()) {
          if (n == "e" || n == "entrada") sentido = 'E';
          if (n == "s" || n == "saida") sentido = 'S';
          if (!sentido) recusar(cs, t, "não é E nem S (entrada ou saída)");
        } else {
          const bool debito = n == "d" || n == "debito";
          const bool credito = n == "c" || n == "credito";
          if (debito || credito)
            sentido = (debito == (*opcoes.dc == SentidoDC::Banco)) ? 'S' : 'E';
          else
            recusar(cs, t, "não é D nem C");
        }
        centavos = lerValor(cValor);
        if (centavos && *centavos < 0) {
          recusar(cValor, valorDe(cValor), "é negativo e a coluna " + cs.cabecalho + " já diz o sentido");
          centavos.reset();
        }
      } else {
        // A lone signed value gives the direction: positive is money in, negative is money out,
        // and the magnitude is kept. Zero gets 'S' but is refused just below.
        centavos = lerValor(cValor);
        if (centavos) sentido = *centavos > 0 ? 'E' : 'S';
        if (centavos) *centavos = *centavos < 0 ? -*centavos : *centavos;
      }
      if (centavos && *centavos == 0) {
        recusar(cValor.Existe() ? cValor : cEntrada, valorDe(cValor.Existe() ? cValor : cEntrada),
                "é zero");
        centavos.reset();
      }
      // Money in is stored negative and money out positive. A lone value "-1.234,50" gives
      // Tipo_Movimento "S" and Valor "1234.50"; "150" gives "E" and "-150.00".
      if (centavos && sentido) {
        const long long v = *centavos;
        r.campos["Tipo_Movimento"] = std::string(1, sentido);
        r.campos["Valor"] = Centavos(sentido == 'E' ? -v : v);
      }
      if (!cConta.Existe()) r.campos["Codigo_da_Conta"] = opcoes.conta;
      else if (valorDe(cConta).empty()) recusar(cConta, "", "está vazio");

      // Where the entry came from, so that importing it again adds nothing.
      const Coluna cCodigo = coluna("codigo");
      // With the file's own code, repeats within the file are refused and the sequence is "1".
      std::string chave = valorDe(cCodigo);
      if (!chave.empty()) {
        auto [it, novo] = externos.emplace(chave, linha.linha);
        if (!novo)
          recusar(cCodigo, chave, "repete o código da linha " + std::to_string(it->second));
        r.campos["Sequencia_Gerador"] = "1";
      } else if (conversao.recusas.size() == recusasAntes) {
        const std::string identidade = r.campos["Codigo_da_Conta"] + '\x1f' + r.campos["Data"] +
                                       '\x1f' + r.campos["Valor"] + '\x1f' +
                                       r.campos["Numero_do_Documento"] + '\x1f' +
                                       r.campos["Descricao_do_Historico"];
        chave = ChaveDigerida(identidade);
        r.campos["Sequencia_Gerador"] = std::to_string(++repeticoes[chave]);
      }
      r.campos["Lancamento_Gerador"] = chave;
      r.campos["Sistema_Gerador"] = kSistemaImportacao;
    } else {
      // For master kinds the first field is the code. A code repeated in the file is refused and
      // points to the line where it first appeared.
      const Campo& chave = campos.front();
      const std::string codigo = r.campos[chave.coluna];
      if (!codigo.empty()) {
        auto [it, novo] = codigos.emplace(codigo, linha.linha);
        if (!novo)
          recusar(coluna(chave.nome), codigo, "repete o código da linha " + std::to_string(it->second));
      }
      if (tipo == TipoImportacao::Tipos) {
        // "1" is the operation 01, as the accounting systems drop the zero.
        std::string& op = r.campos["OpTpOper_Bco"];
        if (op.size() == 1 && op[0] >= '0' && op[0] <= '9') op = "0" + op;
      }
      if (tipo == TipoImportacao::Plano || tipo == TipoImportacao::CCusto) {
        // The type letters are stored upper-case, so "a" and "A" are imported alike.
        for (const char* letra : {"Tipo_de_Conta", "Tipo_Custo"})
          if (auto it = r.campos.find(letra); it != r.campos.end()) it->second = UpperAscii(it->second);
      }
    }
    // Refused rows are kept apart in `recusados`, never in `registros`.
    if (conversao.recusas.size() == recusasAntes) conversao.registros.push_back(std::move(r));
    else conversao.recusados.push_back(std::move(r));
  }
  return conversao;
}

}  // namespace

Conversao Converter(TipoImportacao tipo, const Planilha& planilha, const OpcoesImportacao& opcoes) {
  std::map<std::string, Coluna> achadas;
  try {
    return ConverterLinhas(tipo, planilha, opcoes, achadas);
  } catch (ImportacaoRecusada& e) {
    e.cabecalhoDoArquivo = planilha.cabecalho;
    for (const auto& [nome, c] : achadas) e.colunas[nome] = c.cabecalho;
    throw;
  }
}

// Every sheet whose normalized name is a kind is converted; any other sheet is only listed in
// `ignoradas`. Two sheets whose names normalize alike, such as "Plano" and "plano", are refused.
ConversaoTudo ConverterTudo(std::string_view bytes, const OpcoesImportacao& opcoes) {
  if (!EhZip(bytes))
    throw ImportacaoRecusada("tudo lê uma planilha XLSX com uma planilha por tipo, e o arquivo não é XLSX "
                             "(importe cada CSV com o seu tipo)");
  std::vector<PlanilhaNomeada> planilhas = LerTodasXlsx(bytes);
  ConversaoTudo tudo;
  std::map<std::string, PlanilhaNomeada*> porTipo;
  for (PlanilhaNomeada& f : planilhas) {
    const std::string nome = NormalizarNome(f.nome);
    if (!TipoPorNome(nome)) {
      tudo.ignoradas.push_back(f.nome);
    } else if (!porTipo.emplace(nome, &f).second) {
      throw ImportacaoRecusada("as planilhas \"" + porTipo[nome]->nome + "\" e \"" + f.nome +
                               "\" são do mesmo tipo (" + nome + "): deixe só uma");
    }
  }
  if (porTipo.empty())
    throw ImportacaoRecusada("nenhuma planilha do arquivo tem o nome de um tipo "
                             "(historicos, ccusto, plano, tipos, contas, lancamentos)");
  // Results come out in this order, whatever the order of the sheets in the workbook. A sheet with
  // no header row is skipped.
  for (TipoImportacao tipo : {TipoImportacao::Historicos, TipoImportacao::CCusto, TipoImportacao::Plano,
                              TipoImportacao::Tipos, TipoImportacao::Contas, TipoImportacao::Lancamentos}) {
    auto it = porTipo.find(NomeDoTipo(tipo));
    if (it == porTipo.end() || it->second->planilha.cabecalho.empty()) continue;
    const PlanilhaNomeada& f = *it->second;
    Conversao c;
    try {
      // Only the ledger sheet gets the caller's options. The other kinds get default options, so
      // --colunas, --dc and --conta affect the ledger alone.
      c = Converter(tipo, f.planilha, tipo == TipoImportacao::Lancamentos ? opcoes : OpcoesImportacao{});
    } catch (const ImportacaoRecusada& e) {
      // A new exception carries the sheet name before the message.
      throw ImportacaoRecusada("planilha " + f.nome + ": " + e.what());
    }
    for (Recusa& r : c.recusas) r.planilha = f.nome;
    tudo.planilhas.push_back({f.nome, std::move(c)});
  }
  return tudo;
}

}  // namespace conciliacao::importacao
