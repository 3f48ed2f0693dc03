// Workbooks for the tests, made when the test runs: with libxlsxwriter, as a
// spreadsheet program writes them, or zipped part by part with minizip, for
// the parts a writer would never produce (a DTD, a broken index, 1904 dates).
#pragma once

#include <unistd.h>
#include <xlsxwriter.h>
#include <zip.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace teste {

inline std::filesystem::path ArquivoTemporario(const char* extensao) {
  static std::atomic<int> n{0};
  return std::filesystem::temp_directory_path() /
         ("planilha-teste-" + std::to_string(getpid()) + "-" + std::to_string(n++) + extensao);
}

inline std::string LeEApaga(const std::filesystem::path& p) {
  std::string bytes;
  {
    std::ifstream in(p, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::filesystem::remove(p);
  return bytes;
}

// A ZIP of these parts (name, content), deflated.
inline std::string ZipDe(const std::vector<std::pair<std::string, std::string>>& partes) {
  const auto p = ArquivoTemporario(".zip");
  zipFile z = zipOpen64(p.c_str(), APPEND_STATUS_CREATE);
  if (!z) throw std::runtime_error("zipOpen64");
  for (const auto& [nome, conteudo] : partes) {
    zip_fileinfo info{};
    zipOpenNewFileInZip64(z, nome.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6, 1);
    zipWriteInFileInZip(z, conteudo.data(), static_cast<unsigned>(conteudo.size()));
    zipCloseFileInZip(z);
  }
  zipClose(z, nullptr);
  return LeEApaga(p);
}

// A workbook zipped by hand: its sheets (name, the XML inside <sheetData>),
// and optionally the shared strings (the XML inside <sst>), the styles part
// and the workbook's properties element.
struct XlsxAMao {
  std::vector<std::pair<std::string, std::string>> planilhas;
  std::string sst, estilos, propriedades;

  std::vector<std::pair<std::string, std::string>> Partes() const {
    const std::string ns = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                           "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    std::string wb = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook " + ns + ">" + propriedades + "<sheets>";
    std::string rels = "<?xml version=\"1.0\"?><Relationships "
                       "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    std::vector<std::pair<std::string, std::string>> partes;
    partes.push_back({"_rels/.rels", "<?xml version=\"1.0\"?><Relationships "
                                     "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                                     "<Relationship Id=\"rId1\" Type=\"" + rel + "officeDocument\" "
                                     "Target=\"xl/workbook.xml\"/></Relationships>"});
    // Sheets numbered backwards, so that only the workbook's order and the
    // relationships can tell which part is which sheet.
    for (size_t i = 0; i < planilhas.size(); ++i) {
      const std::string n = std::to_string(planilhas.size() - i);
      wb += "<sheet name=\"" + planilhas[i].first + "\" sheetId=\"" + n + "\" r:id=\"rIdS" + n + "\"/>";
      rels += "<Relationship Id=\"rIdS" + n + "\" Type=\"" + rel + "worksheet\" Target=\"worksheets/sheet" + n + ".xml\"/>";
      partes.push_back({"xl/worksheets/sheet" + n + ".xml",
                        "<?xml version=\"1.0\"?><worksheet " + ns + "><sheetData>" + planilhas[i].second +
                            "</sheetData></worksheet>"});
    }
    if (!sst.empty()) {
      rels += "<Relationship Id=\"rIdT\" Type=\"" + rel + "sharedStrings\" Target=\"sharedStrings.xml\"/>";
      partes.push_back({"xl/sharedStrings.xml", "<?xml version=\"1.0\"?><sst " + ns + ">" + sst + "</sst>"});
    }
    if (!estilos.empty()) {
      rels += "<Relationship Id=\"rIdE\" Type=\"" + rel + "styles\" Target=\"styles.xml\"/>";
      partes.push_back({"xl/styles.xml", estilos});
    }
    partes.push_back({"xl/workbook.xml", wb + "</sheets></workbook>"});
    partes.push_back({"xl/_rels/workbook.xml.rels", rels + "</Relationships>"});
    return partes;
  }
  std::string Bytes() const { return ZipDe(Partes()); }
};

// A workbook written by libxlsxwriter: add sheets and write cells through
// `wb`, then Bytes() closes it and answers the file.
class LivroXlsx {
 public:
  LivroXlsx() : caminho_(ArquivoTemporario(".xlsx")), wb(workbook_new(caminho_.c_str())) {}
  ~LivroXlsx() {
    if (wb) workbook_close(wb);
    std::error_code ec;
    std::filesystem::remove(caminho_, ec);
  }
  LivroXlsx(const LivroXlsx&) = delete;
  LivroXlsx& operator=(const LivroXlsx&) = delete;

  // A sheet whose rows are given as text: each row a list of cells, the
  // first row at the sheet's row 1.
  lxw_worksheet* Planilha(const char* nome, const std::vector<std::vector<std::string>>& linhas) {
    lxw_worksheet* ws = workbook_add_worksheet(wb, nome);
    for (size_t l = 0; l < linhas.size(); ++l)
      for (size_t c = 0; c < linhas[l].size(); ++c)
        if (!linhas[l][c].empty())
          worksheet_write_string(ws, static_cast<lxw_row_t>(l), static_cast<lxw_col_t>(c), linhas[l][c].c_str(),
                                 nullptr);
    return ws;
  }

  std::string Bytes() {
    if (workbook_close(wb) != LXW_NO_ERROR) throw std::runtime_error("workbook_close");
    wb = nullptr;
    return LeEApaga(caminho_);
  }

 private:
  std::filesystem::path caminho_;

 public:
  lxw_workbook* wb;
};

}  // namespace teste
