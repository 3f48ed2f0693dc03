#include "statement/ExtratoCnab240.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "statement/Declaracoes.h"
#include "support/Errors.h"
#include "support/Text.h"

namespace conciliacao::cnab240 {

namespace {

constexpr size_t kTamanho = 240;
constexpr const char* kCobranca = "Arquivo de retorno de cobrança: não é um extrato";

// A field at 1-based inclusive positions.
std::string_view Campo(std::string_view r, size_t de, size_t ate) { return r.substr(de - 1, ate - de + 1); }

bool Digitos(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string_view SemBrancos(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= 32) s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32) s.remove_suffix(1);
  return s;
}

bool Ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// Text of a field as the program keeps text: UTF-8 as it is, anything else
// taken as Windows-1252.
std::string Texto(std::string_view s) {
  s = SemBrancos(s);
  return Ascii(s) || IsValidUtf8(s) ? std::string(s) : Cp1252ToUtf8(s);
}

// The same into a string kept from line to line (its memory reused).
void TextoEm(std::string& out, std::string_view s) {
  s = SemBrancos(s);
  if (Ascii(s) || IsValidUtf8(s))
    out.assign(s);
  else
    out = Cp1252ToUtf8(s);
}

std::string Mostra(std::string_view s) {
  return Texto(s);
}

[[noreturn]] void Erro(const std::string& texto) { throw EConvertError(texto); }

// One record: its line in the file (from 1) and its bytes.
struct Registro {
  int linha;
  std::string_view r;
  char Tipo() const { return r[7]; }
};

// The records of the file, checked for their size. Blank lines and an end
// of file mark (Ctrl+Z) after the last record are no records.
std::vector<Registro> Registros(std::string_view bytes) {
  while (!bytes.empty() && (bytes.back() == '\r' || bytes.back() == '\n' || bytes.back() == '\x1A'))
    bytes.remove_suffix(1);
  std::vector<Registro> registros;
  registros.reserve(bytes.size() / (kTamanho + 1) + 1);
  size_t i = 0;
  int linha = 0;
  while (i < bytes.size()) {
    size_t fim = bytes.find('\n', i);
    if (fim == std::string_view::npos) fim = bytes.size();
    std::string_view r = bytes.substr(i, fim - i);
    if (!r.empty() && r.back() == '\r') r.remove_suffix(1);
    ++linha;
    i = fim + 1;
    // Blanks past the record's end are no part of it.
    if (r.size() > kTamanho && SemBrancos(r.substr(kTamanho)).empty()) r = r.substr(0, kTamanho);
    if (r.size() != kTamanho)
      Erro("Registro com " + std::to_string(r.size()) + " caracteres na linha " + std::to_string(linha) +
           " (um registro CNAB 240 tem 240)");
    registros.push_back({linha, r});
  }
  return registros;
}

TDateTime Data(const Registro& g, size_t de, const char* o_que) {
  const std::string_view v = Campo(g.r, de, de + 7);
  std::optional<TDateTime> d;
  if (Digitos(v))
    d = TryEncodeDate((v[4] - '0') * 1000 + (v[5] - '0') * 100 + (v[6] - '0') * 10 + (v[7] - '0'),
                      (v[2] - '0') * 10 + (v[3] - '0'), (v[0] - '0') * 10 + (v[1] - '0'));
  if (!d) Erro("Data inválida \"" + Mostra(v) + "\" na linha " + std::to_string(g.linha) + " (" + o_que + ")");
  return *d;
}

// A balance date: 00000000 is none.
std::optional<TDateTime> DataDoSaldo(const Registro& g, const char* o_que) {
  if (Campo(g.r, 143, 150) == "00000000") return std::nullopt;
  return Data(g, 143, o_que);
}

int64_t Numero(const Registro& g, size_t de, size_t ate, const char* o_que) {
  const std::string_view v = Campo(g.r, de, ate);
  if (!Digitos(v))
    Erro("Valor inválido \"" + Mostra(v) + "\" na linha " + std::to_string(g.linha) + " (" + o_que + ")");
  int64_t n = 0;
  for (char c : v) n = n * 10 + (c - '0');
  return n;
}

// Amount in cents at 151-168 with its D/C at 169.
int64_t Valor(const Registro& g, const char* o_que, bool exige_natureza) {
  const int64_t cents = Numero(g, 151, 168, o_que);
  const char dc = g.r[168];
  if (dc == 'D') return -cents;
  if (dc != 'C' && exige_natureza)
    Erro("Natureza inválida \"" + Mostra(std::string_view(&dc, 1)) + "\" na linha " + std::to_string(g.linha) +
         " (" + o_que + ": D ou C)");
  return cents;
}

std::string Conta(const Registro& g) {
  std::string_view numero = SemBrancos(Campo(g.r, 59, 70));
  while (numero.size() > 1 && numero.front() == '0') numero.remove_prefix(1);
  std::string_view dv = SemBrancos(Campo(g.r, 71, 71));
  // Itaú leaves 71 blank and writes the account's check digit at 72 (the
  // place of the agency and account digit of other banks).
  if (dv.empty() && Campo(g.r, 1, 3) == "341") dv = SemBrancos(Campo(g.r, 72, 72));
  return Texto(numero) + (dv.empty() ? "" : "-" + Texto(dv));
}

std::string Lote(const Registro& g) { return Texto(Campo(g.r, 4, 7)); }

// What a pass over the records makes of them.
struct Leitura {
  std::vector<leitura::TDeclaracao> lotes;  // one per lot, in file order
  std::vector<std::string> avisos_soma;     // per lot, empty when the sums agree
  bool cobranca = false;
  std::string recusa;
  // Lot numbers rise from lot to lot and record numbers within each lot:
  // then no two lines share an id and none needs to be made distinct.
  bool ids_unicos = true;
  size_t linhas = 0;
};

// The number of a field, or -1 when it is not all digits.
long long NumeroOuNada(std::string_view v) {
  if (!Digitos(v)) return -1;
  long long n = 0;
  for (char c : v) n = n * 10 + (c - '0');
  return n;
}

// One pass. With `itens`, every segment E of a chosen lot becomes an item
// handed to it, in file order.
Leitura Varre(const std::vector<Registro>& registros, const std::vector<char>* escolhidos,
              const std::function<void(TOFXItem&)>* itens) {
  Leitura l;
  bool em_lote = false, fim_do_arquivo = false;
  int registros_no_lote = 0;
  int64_t debitos = 0, creditos = 0;
  const Registro* cabeca_lote = nullptr;
  long long lote_anterior = -1, registro_anterior = -1;
  TOFXItem item;
  auto fora = [](const Registro& g) {
    Erro(std::string("Registro de tipo ") + g.Tipo() + " fora de lugar na linha " + std::to_string(g.linha));
  };
  for (size_t k = 0; k < registros.size(); ++k) {
    const Registro& g = registros[k];
    if (fim_do_arquivo) Erro("Registro depois do trailer do arquivo na linha " + std::to_string(g.linha));
    switch (g.Tipo()) {
      case '0':
        if (k != 0) fora(g);
        break;
      case '1': {
        if (k == 0) fora(g);
        if (em_lote)
          Erro("Lote " + Lote(*cabeca_lote) + " cortado: o lote da linha " + std::to_string(cabeca_lote->linha) +
               " não tem trailer antes da linha " + std::to_string(g.linha));
        const std::string_view servico = Campo(g.r, 10, 11), forma = Campo(g.r, 12, 13);
        if (servico == "01") {
          l.cobranca = true;
          l.recusa = kCobranca;
          return l;
        }
        if (servico != "04" || forma != "40") {
          l.recusa = "Arquivo CNAB 240 sem extrato de conta corrente: o lote da linha " + std::to_string(g.linha) +
                     " é do serviço " + Mostra(servico) + ", forma " + Mostra(forma) +
                     " (um extrato é do serviço 04, forma 40)";
          return l;
        }
        em_lote = true;
        cabeca_lote = &g;
        const long long numero_lote = NumeroOuNada(Campo(g.r, 4, 7));
        l.ids_unicos = l.ids_unicos && numero_lote > lote_anterior;
        lote_anterior = numero_lote;
        registro_anterior = -1;
        registros_no_lote = 1;
        debitos = creditos = 0;
        leitura::TDeclaracao d;
        d.BankID = Texto(Campo(g.r, 1, 3));
        d.AccountID = Conta(g);
        d.AccountType = "CHECKING";
        d.DtStart = DataDoSaldo(g, "data do saldo inicial");
        d.SaldoInicial = Valor(g, "saldo inicial", false);
        l.lotes.push_back(std::move(d));
        l.avisos_soma.emplace_back();
        break;
      }
      case '3': {
        if (!em_lote) fora(g);
        ++registros_no_lote;
        const char segmento = g.r[13];
        if (segmento == 'T' || segmento == 'U') {
          l.cobranca = true;
          l.recusa = kCobranca;
          return l;
        }
        if (segmento != 'E')
          Erro(std::string("Segmento ") + Mostra(std::string_view(&segmento, 1)) + " na linha " +
               std::to_string(g.linha) + ": um extrato de conta corrente só tem segmento E");
        const int64_t valor = Valor(g, "valor do lançamento", true);
        const TDateTime data = Data(g, 143, "data do lançamento");
        (valor < 0 ? debitos : creditos) += valor < 0 ? -valor : valor;
        leitura::TDeclaracao& d = l.lotes.back();
        // A balance line written as a movement is not one: it stays out of
        // the balance check (the trailer's sums still count it, as the bank did).
        const std::string_view historico = SemBrancos(Campo(g.r, 177, 201));
        if (!(Ascii(historico) ? LinhaDeSaldo(historico) : LinhaDeSaldo(Texto(historico)))) d.Soma += valor;
        ++d.Linhas;
        ++l.linhas;
        const long long numero = NumeroOuNada(Campo(g.r, 9, 13));
        l.ids_unicos = l.ids_unicos && numero > registro_anterior;
        registro_anterior = numero;
        const size_t lote = l.lotes.size() - 1;
        if (itens && (*escolhidos)[lote]) {
          item.MovType = valor < 0 ? "DEBIT" : "CREDIT";
          item.MovDate = data;
          item.Value = leitura::DeCentavos(valor);
          const std::string_view dia = Campo(g.r, 143, 150);
          item.ID.assign(dia.substr(4, 4));
          item.ID.append(dia.substr(2, 2));
          item.ID.append(dia.substr(0, 2));
          // Lot and record numbers as written, digits in any file the bank
          // wrote; a stray byte there still gives a valid text.
          item.ID += '-';
          item.ID.append(Texto(Campo(g.r, 4, 7)));
          item.ID += '-';
          item.ID.append(Texto(Campo(g.r, 9, 13)));
          TextoEm(item.Document, Campo(g.r, 202, 240));
          TextoEm(item.Desc, Campo(g.r, 177, 201));
          (*itens)(item);
        }
        break;
      }
      case '5': {
        if (!em_lote) fora(g);
        ++registros_no_lote;
        const std::string lote = Lote(*cabeca_lote);
        const int64_t contados = Numero(g, 171, 176, "quantidade de registros do lote");
        if (contados != registros_no_lote)
          Erro("Lote " + lote + " cortado: o trailer da linha " + std::to_string(g.linha) + " conta " +
               std::to_string(contados) + " registros, o lote tem " + std::to_string(registros_no_lote));
        leitura::TDeclaracao& d = l.lotes.back();
        d.DtEnd = DataDoSaldo(g, "data do saldo final");
        d.SaldoFinal = Valor(g, "saldo final", false);
        const int64_t soma_debitos = Numero(g, 177, 194, "soma dos débitos");
        const int64_t soma_creditos = Numero(g, 195, 212, "soma dos créditos");
        std::string aviso;
        if (soma_debitos != debitos)
          aviso = "a soma dos débitos do trailer (" + leitura::TextoCentavos(soma_debitos) +
                  ") difere da dos lançamentos lidos (" + leitura::TextoCentavos(debitos) + ")";
        if (soma_creditos != creditos)
          aviso += (aviso.empty() ? "" : "; ") + std::string("a soma dos créditos do trailer (") +
                   leitura::TextoCentavos(soma_creditos) + ") difere da dos lançamentos lidos (" +
                   leitura::TextoCentavos(creditos) + ")";
        if (!aviso.empty()) l.avisos_soma.back() = "Lote " + lote + ": " + aviso;
        em_lote = false;
        break;
      }
      case '9': {
        if (k == 0) fora(g);
        if (em_lote)
          Erro("Lote " + Lote(*cabeca_lote) + " cortado: o lote da linha " + std::to_string(cabeca_lote->linha) +
               " não tem trailer antes do trailer do arquivo");
        const int64_t lotes = Numero(g, 18, 23, "quantidade de lotes");
        const int64_t total = Numero(g, 24, 29, "quantidade de registros");
        if (total != static_cast<int64_t>(k + 1) || lotes != static_cast<int64_t>(l.lotes.size()))
          Erro("Arquivo cortado: o trailer da linha " + std::to_string(g.linha) + " conta " + std::to_string(lotes) +
               " lote(s) e " + std::to_string(total) + " registros, o arquivo tem " + std::to_string(l.lotes.size()) +
               " e " + std::to_string(k + 1));
        fim_do_arquivo = true;
        break;
      }
      default:
        fora(g);
    }
  }
  if (em_lote)
    Erro("Lote " + Lote(*cabeca_lote) + " cortado: o arquivo termina antes do trailer do lote da linha " +
         std::to_string(cabeca_lote->linha));
  if (!fim_do_arquivo) Erro("Arquivo cortado: falta o trailer do arquivo (registro de tipo 9)");
  return l;
}

}  // namespace

bool PareceCnab240(std::string_view bytes) {
  size_t fim = bytes.find('\n');
  std::string_view primeira = bytes.substr(0, fim == std::string_view::npos ? bytes.size() : fim);
  if (!primeira.empty() && primeira.back() == '\r') primeira.remove_suffix(1);
  if (primeira.size() > kTamanho && SemBrancos(primeira.substr(kTamanho)).empty())
    primeira = primeira.substr(0, kTamanho);
  return primeira.size() == kTamanho && Digitos(primeira.substr(0, 3)) && primeira[7] == '0';
}

bool Le(std::string_view bytes, TOFXReader& reader, std::deque<TOFXItem>* items,
        std::vector<std::pair<int, std::string>>* originais, const std::function<void()>* header,
        const TOFXReader::ItemVisitor* each) {
  const std::vector<Registro> registros = Registros(bytes);
  // The first pass checks the whole file and gives the statements; the
  // second hands on the lines of the chosen one, meeting no error.
  Leitura l = Varre(registros, nullptr, nullptr);
  if (!l.recusa.empty()) {
    reader.Recusa = l.recusa;
    return false;
  }
  const std::vector<char> escolhidos = leitura::EscolheDeclaracoes(l.lotes, reader);
  const int64_t soma = leitura::AplicaCabecalho(l.lotes, escolhidos, reader, true);
  reader.Formato = "CNAB 240";
  for (size_t i = 0; i < l.lotes.size(); ++i)
    if (escolhidos[i] && !l.avisos_soma[i].empty())
      reader.Avisos.push_back({TAvisoLeitura::TTipo::SomaDoLote, {}, l.avisos_soma[i]});
  if (reader.HasBalance) {
    const int64_t inicial = leitura::Centavos(reader.InitialBalance);
    const int64_t final_ = leitura::Centavos(reader.FinalBalance);
    if (inicial + soma != final_)
      reader.Avisos.push_back({TAvisoLeitura::TTipo::Saldo, {},
                               "o saldo final (" + leitura::TextoCentavos(final_) +
                                   ") não fecha com o inicial e os lançamentos (diferença " +
                                   leitura::TextoCentavos(final_ - inicial - soma) + ")"});
  }
  if (header) (*header)();
  leitura::TIdsDistintos ids;
  const std::function<void(TOFXItem&)> entrega = [&](TOFXItem& item) {
    std::string original;
    if (!l.ids_unicos && ids.Aplica(item, &original) && items && originais)
      originais->emplace_back(static_cast<int>(items->size()), std::move(original));
    if (items) {
      items->push_back(item);
    } else {
      reader.FitidOriginalEntregue.clear();
      if (!original.empty()) reader.FitidOriginalEntregue = std::move(original);
      (*each)(item);
    }
  };
  Varre(registros, &escolhidos, &entrega);
  return true;
}

}  // namespace conciliacao::cnab240
