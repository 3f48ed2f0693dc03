/*
 * Tests reflection by property name on model classes, their JSON object form, and the
 * JsonObjectWriter beneath it. SetPropertyValue converts a Variant to the property's kind, reading
 * text with comma decimals and day/month/year dates, and GetPropertyValue reads the value back.
 * ObjectToJSON writes {"type","id","fields"}, with each field keyed by its field name in declared
 * order. JSONToObject builds whatever class "type" names and refuses any other shape with
 * EPropertyError or EClassNotFound. Numbers go through one formatter shared with data packets,
 * which the last test checks digit for digit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include <nlohmann/json.hpp>

#include "data/model/JsonObjectWriter.h"
#include "data/model/UModel.h"
#include "support/Errors.h"

namespace conciliacao {
namespace {

// ---- Reflection by name ----------------------------------------------------

TEST(ModelProperties, NewObjectIsEmpty) {
  // Every kind starts at its zero: empty text, 0, 0.0 or date 0.
  TCOR_CONTA conta;
  for (const TPropInfo& p : conta.Properties()) {
    SCOPED_TRACE(p.Name);
    const Variant v = conta.GetPropertyValue(p.Name);
    switch (p.Kind) {
      case TPropKind::pkString: EXPECT_EQ(v, Variant("")); break;
      case TPropKind::pkInteger: EXPECT_EQ(v, Variant(0)); break;
      case TPropKind::pkDouble: EXPECT_EQ(v, Variant(0.0)); break;
      case TPropKind::pkDateTime: EXPECT_EQ(v, Variant::FromDate(0)); break;
    }
  }
}

TEST(ModelProperties, SetConvertsToThePropertyKind) {
  struct Case {
    const char* property;
    Variant given;
    Variant expected;
  };
  const TDateTime jan2011 = EncodeDate(2011, 1, 1);
  // Text properties show numbers with a comma decimal and dates as dd/mm/yyyy; number properties
  // parse comma text; date properties accept day serials, and 40544 is what EncodeDate(2011, 1, 1)
  // yields. An empty Variant gives the kind's zero.
  const Case cases[] = {
      {"Numero_do_Lancamento", Variant("000123"), Variant("000123")},
      {"Numero_do_Lancamento", Variant(123), Variant("123")},
      {"Numero_do_Lancamento", Variant(1.5), Variant("1,5")},
      {"Numero_do_Lancamento", Variant::FromDate(jan2011), Variant("01/01/2011")},
      {"Numero_do_Lancamento", Variant(), Variant("")},
      {"Valor", Variant("12,5"), Variant(12.5)},
      {"Valor", Variant(7), Variant(7.0)},
      {"Valor", Variant(), Variant(0.0)},
      {"Data", Variant::FromDate(jan2011 + 0.5), Variant::FromDate(jan2011 + 0.5)},
      {"Data", Variant(40544.0), Variant::FromDate(jan2011)},
      {"Data", Variant(40544), Variant::FromDate(jan2011)},
      {"Data", Variant("01/01/2011"), Variant::FromDate(jan2011)},
      {"Data", Variant(), Variant::FromDate(0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.property) + " <- " + c.given.AsString());
    // A fresh object for each case, so that one case's value cannot carry into the next.
    TCOR_MOVCONT mov;
    mov.SetPropertyValue(c.property, c.given);
    EXPECT_EQ(mov.GetPropertyValue(c.property), c.expected);
  }

  TCOR_REG_OFX reg;
  // Integer properties parse numeric text.
  reg.SetPropertyValue("ID_REG_OFX", Variant("42"));
  EXPECT_EQ(reg.ID_REG_OFX(), 42);
  reg.SetPropertyValue("ID_REG_OFX", Variant(2.5));  // rounds half to even
  EXPECT_EQ(reg.ID_REG_OFX(), 2);
}

TEST(ModelProperties, NamesIgnoreLetterCaseAndUnknownNamesFail) {
  TCOR_MOVCONT mov;
  // Lookup ignores letter case but does not treat underscores and blanks as the same.
  mov.SetPropertyValue("numero_do_lancamento", Variant("7"));
  EXPECT_EQ(mov.Numero_do_Lancamento(), "7");
  EXPECT_THROW(mov.SetPropertyValue("Numero do Lancamento", Variant("7")), EPropertyError);
  EXPECT_THROW(mov.GetPropertyValue("Nada"), EPropertyError);
}

TEST(ModelProperties, BadValuesRaiseAndKeepTheOldValue) {
  TCOR_MOVCONT mov;
  mov.SetValor(3);
  // A failed conversion throws before anything is stored, so the old value stays. An impossible
  // date and an integer out of range fail the same way.
  EXPECT_THROW(mov.SetPropertyValue("Valor", Variant("abc")), EConvertError);
  EXPECT_EQ(mov.Valor(), 3);
  EXPECT_THROW(mov.SetPropertyValue("Data", Variant("31/02/2011")), EConvertError);

  TCOR_REG_OFX reg;
  reg.SetID_REG_OFX(5);
  EXPECT_THROW(reg.SetPropertyValue("ID_REG_OFX", Variant(int64_t{1} << 40)), EConvertError);
  EXPECT_EQ(reg.ID_REG_OFX(), 5);
}

// ---- JSON object form ------------------------------------------------------

TEST(ModelJson, NoObjectIsNull) {
  // A null pointer and JSON null map to each other in both directions.
  EXPECT_EQ(TClasseBase::ObjectToJSON(nullptr), "null");
  EXPECT_EQ(TClasseBase::JSONToObject("null"), nullptr);
  EXPECT_EQ(TClasseBase::JSONToObject(nlohmann::json()), nullptr);
}

TEST(ModelJson, RegistrationRowIsWrittenExactly) {
  TCOR_REG_OFX reg;
  reg.SetID_REG_OFX(-12);
  reg.SetCodigo_do_Banco("001");
  reg.SetOcorrencia("TARIFA \"PACOTE\" \\ SERVIÇOS\n");
  // The first object written gets id 1; quotes, backslashes and newlines are escaped, while
  // non-ASCII letters are kept as they are.
  EXPECT_EQ(TCOR_REG_OFX::ObjectToJSON(&reg),
            R"({"type":"UModel.TCOR_REG_OFX","id":1,"fields":{"FID_REG_OFX":-12,)"
            R"("FCodigo_do_Banco":"001","FOcorrencia":"TARIFA \"PACOTE\" \\ SERVIÇOS\n",)"
            R"("FCodigo_Plano_Conta":"","FCodigo_CCusto":""}})");
}

TEST(ModelJson, NewLedgerEntryListsItsFortyEightFieldsEmpty) {
  TCOR_MOVCONT mov;
  const std::string text = TCOR_MOVCONT::ObjectToJSON(&mov);
  // The form is compact, with no blanks, and unset dates and doubles are written as 0.
  EXPECT_EQ(text.find(' '), std::string::npos);
  EXPECT_EQ(text.rfind(R"({"type":"UModel.TCOR_MOVCONT","id":1,"fields":{"FNumero_do_Lancamento":"",)", 0), 0u);
  EXPECT_NE(text.find(R"("FTipo_Movimento":"","FData":0,"FValor":0,"FValor_do_Desconto":0,)"), std::string::npos);
  EXPECT_NE(text.find(R"("FData_Inclusao":0,)"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 30), R"("FCodigo_Transacao_Banco":""}})");

  // ordered_json keeps the key order of the text, so each key can be matched against the property
  // at the same index.
  const auto parsed = nlohmann::ordered_json::parse(text);
  ASSERT_EQ(parsed["fields"].size(), 48u);
  size_t i = 0;
  for (const auto& [name, value] : parsed["fields"].items()) {
    EXPECT_EQ(name, mov.Properties()[i++].FieldName());
  }
}

TEST(ModelJson, NumbersUseTheGeneralFormWithAPoint) {
  struct Case {
    double value;
    const char* text;
  };
  // Whole values get no fraction and at most 15 significant digits are kept: 0.1 + 0.2 shows 0.3,
  // and 123456789012345678 rounds to 1.23456789012346E17. Exponents use an upper-case E with no
  // plus sign.
  const Case cases[] = {
      {EncodeDate(2011, 1, 1), "40544"},
      {EncodeDate(2011, 1, 1) + 0.5, "40544.5"},
      {1234.5, "1234.5"},
      {-0.1, "-0.1"},
      {0.1 + 0.2, "0.3"},
      {1e20, "1E20"},
      {123456789012345678.0, "1.23456789012346E17"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TCOR_MOVCONT mov;
    mov.SetData(c.value);
    const std::string text = TClasseBase::ObjectToJSON(&mov);
    EXPECT_NE(text.find(std::string("\"FData\":") + c.text + ","), std::string::npos) << text;
  }
  TCOR_MOVCONT mov;
  // NaN has no JSON form, so writing it throws.
  mov.SetValor(std::numeric_limits<double>::quiet_NaN());
  EXPECT_THROW(TClasseBase::ObjectToJSON(&mov), EConvertError);
}

TEST(ModelJson, ObjectSurvivesTheRoundTripWithEveryKind) {
  TCOR_CONTA conta;
  // Extreme values of every kind: a control character and curly quotes in text, the smallest and
  // largest 32-bit integers, and a tiny double.
  conta.SetCodigo_da_Conta("0001");
  conta.SetDescricao_da_Conta("Conta “corrente” \t ç\x01");
  conta.SetCredito(-98765.4321);
  conta.SetNumero_do_Banco(-2147483647 - 1);
  conta.SetNDias_Compensacao_ChqDesc(2147483647);
  conta.SetLimite_Cheque_Descontado(0.1);
  TCOR_MOVCONT mov;
  // The form keeps 15 significant digits, so a time of day that is not a
  // short binary fraction comes back within that precision, not bit for bit.
  mov.SetData(EncodeDate(2011, 1, 1) + EncodeTime(18, 0, 0));
  mov.SetData_Inclusao(EncodeDate(2011, 1, 1) + EncodeTime(13, 45, 10));
  mov.SetValor(1e-7);
  mov.SetNumero_do_Lancamento("X");

  for (const TClasseBase* original : {static_cast<const TClasseBase*>(&conta),
                                      static_cast<const TClasseBase*>(&mov)}) {
    SCOPED_TRACE(original->ClassName());
    const std::string text = TClasseBase::ObjectToJSON(original);
    auto copy = TClasseBase::JSONToObject(text);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->ClassName(), original->ClassName());
    for (const TPropInfo& p : original->Properties()) {
      // Only Data_Inclusao is compared with a tolerance; 18:00 is three quarters of a day, an
      // exact binary fraction, so Data must come back exactly.
      if (p.Name == "Data_Inclusao") {
        EXPECT_NEAR(copy->GetPropertyValue(p).AsFloat(), original->GetPropertyValue(p).AsFloat(), 1e-9);
      } else {
        EXPECT_EQ(copy->GetPropertyValue(p), original->GetPropertyValue(p)) << p.Name;
      }
    }
    // Writing the copy again must give the same text, so reading drops nothing the writer emits.
    EXPECT_EQ(TClasseBase::ObjectToJSON(copy.get()), text);
  }
}

TEST(ModelJson, TheClassNamedInTheTextWins) {
  // The type in the text decides the class, whatever class JSONToObject is called through.
  auto object = TCOR_MOVCONT::JSONToObject(
      R"({"type":"UModel.TCOR_CCUSTO","id":1,"fields":{"FCodigo_CCusto":"10"}})");
  auto* ccusto = dynamic_cast<TCOR_CCUSTO*>(object.get());
  ASSERT_NE(ccusto, nullptr);
  EXPECT_EQ(ccusto->Codigo_CCusto(), "10");
  EXPECT_EQ(ccusto->Descricao_CCusto(), "");  // fields left out stay empty

  // JSONToObjectAs also checks that the created class is the one asked for, and throws
  // EPropertyError otherwise.
  EXPECT_THROW(JSONToObjectAs<TCOR_MOVCONT>(R"({"type":"UModel.TCOR_CCUSTO","id":1,"fields":{}})"),
               EPropertyError);
  EXPECT_NE(JSONToObjectAs<TCOR_CCUSTO>(R"({"type":"UModel.TCOR_CCUSTO","id":1,"fields":{}})"),
            nullptr);
}

TEST(ModelJson, ReadsUnicodeEscapes) {
  auto object = TClasseBase::JSONToObject(
      R"({"type":"UModel.TCAD_HISTORIC","id":1,"fields":{"FDescricao_do_Historico":"Tarifa servi\u00e7o \ud83d\ude00 \"x\""}})");
  EXPECT_EQ(object->GetPropertyValue("Descricao_do_Historico"),
            Variant("Tarifa serviço \xF0\x9F\x98\x80 \"x\""));
}

TEST(ModelJson, RejectsTextThatIsNotAModelObject) {
  struct Case {
    const char* text;
    const char* why;
  };
  // Field values must match their kind exactly: text is never parsed as a number or the reverse,
  // integers refuse fractions and values past 32 bits, and a top-level reference in place of an id
  // is refused. Even malformed JSON comes out as EPropertyError.
  const Case cases[] = {
      {"{", "not JSON"},
      {"[1]", "not an object"},
      {R"({"id":1,"fields":{}})", "no type"},
      {R"({"type":"UModel.TCOR_MOVCONT","id":1})", "no fields"},
      {R"({"type":"UModel.TCOR_MOVCONT","ref":1})", "a reference"},
      {R"({"type":"UModel.TCOR_MOVCONT","id":1,"fields":{"FNada":""}})", "unknown field"},
      {R"({"type":"UModel.TCOR_MOVCONT","id":1,"fields":{"Valor":1}})", "field without F"},
      {R"({"type":"UModel.TCOR_MOVCONT","id":1,"fields":{"FValor":"1"}})", "text for a number"},
      {R"({"type":"UModel.TCOR_MOVCONT","id":1,"fields":{"FTipo":1}})", "number for a text"},
      {R"({"type":"UModel.TCOR_MOVCONT","id":1,"fields":{"FData":null}})", "null for a date"},
      {R"({"type":"UModel.TCOR_REG_OFX","id":1,"fields":{"FID_REG_OFX":1.5}})", "fraction for an integer"},
      {R"({"type":"UModel.TCOR_REG_OFX","id":1,"fields":{"FID_REG_OFX":2147483648}})", "integer too big"},
      {"99e9999", "a number beyond a double"},
      {R"({"type":"UModel.TCOR_MOVCONT","id":1,"fields":{"FValor":-1e400}})", "a value beyond a double"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_THROW(TClasseBase::JSONToObject(c.text), EPropertyError);
  }
  // Well-formed text that names no registered class throws EClassNotFound instead.
  EXPECT_THROW(TClasseBase::JSONToObject(R"({"type":"UModel.TNADA","id":1,"fields":{}})"),
               EClassNotFound);
}

// ---- The writer shared with other objects ----------------------------------

TEST(JsonObjectWriter, NumbersObjectsDepthFirstAndRefersBackToThem) {
  // Objects are told apart by address, so three ints are enough as distinct objects.
  int a = 0, b = 0, c = 0;
  JsonObjectWriter w;
  // BeginObject numbers each new address in the order it is first met, depth first: the outer
  // object gets 1, its child 2 and the array element 3.
  ASSERT_TRUE(w.BeginObject(&a, "U.TA"));
  w.Key("FFilho");
  ASSERT_TRUE(w.BeginObject(&b, "U.TB"));
  w.Key("FNome");
  w.String("b");
  w.EndObject();
  w.Key("FLista");
  w.BeginArray();
  ASSERT_TRUE(w.BeginObject(&c, "U.TC"));
  w.EndObject();
  // An address already written makes BeginObject return false and write only {"type","ref"} with
  // its id; the caller then writes no fields and no EndObject.
  EXPECT_FALSE(w.BeginObject(&b, "U.TB"));
  w.String("texto");
  w.EndArray();
  w.Key("FNada");
  w.Null();
  w.Key("FSim");
  w.Boolean(true);
  w.EndObject();
  EXPECT_EQ(w.Take(),
            R"({"type":"U.TA","id":1,"fields":{"FFilho":{"type":"U.TB","id":2,"fields":{"FNome":"b"}},)"
            R"("FLista":[{"type":"U.TC","id":3,"fields":{}},{"type":"U.TB","ref":2},"texto"],)"
            R"("FNada":null,"FSim":true}})");
}

TEST(JsonObjectWriter, StringsEscapeOnlyWhatJsonRequires) {
  EXPECT_EQ(JsonString("a\"b\\c/é\x1f\x7f"), "\"a\\\"b\\\\c/é\\u001f\x7f\"");
  EXPECT_EQ(JsonString("\b\f\n\r\t"), R"("\b\f\n\r\t")");
}

// Data packets write their numbers through the in-place writer; its text must
// be the object form's, digit for digit, or the same value would read
// differently from a packet and from an object.
TEST(JsonObjectWriter, NumbersInPlaceAreWrittenAsTheObjectFormWritesThem) {
  // Edge values around the 15-digit limit, at both ends of the double range, subnormals, and
  // values where the exponent form begins.
  const double table[] = {1,        -1,       0.5,       12.5,      1234.56,   -1234.56,
                          0.1 + 0.2, 1.0 / 3,  100,       1e14,      1e15,      123456789012345.0,
                          1234567890123456.0,  9007199254740993.0,    1e20,      -1e20,
                          1.5e-5,   1e-5,     0.0001,    0.00012345, 1e-300,    5e-324,
                          1.7976931348623157e308, 40544,  99999999999999.99, 0.07,  -0.0001};
  for (double value : table) {
    SCOPED_TRACE(value);
    std::string out = "x";
    AppendJsonNumber(out, value);
    EXPECT_EQ(out, "x" + JsonNumber(value));
  }
  // A fixed seed makes any failure repeat. Each round tries an amount in cents and an arbitrary
  // bit pattern, skips infinities and NaNs, and prints the failing pattern.
  std::mt19937_64 random(42);
  std::uniform_int_distribution<int64_t> cents(-1'000'000'000'000, 1'000'000'000'000);
  std::uniform_int_distribution<uint64_t> bits;
  for (int i = 0; i < 20000; ++i) {
    double any = 0;
    const uint64_t pattern = bits(random);
    std::memcpy(&any, &pattern, sizeof any);
    for (double value : {static_cast<double>(cents(random)) / 100, any}) {
      if (!std::isfinite(value)) continue;
      std::string out;
      AppendJsonNumber(out, value);
      ASSERT_EQ(out, JsonNumber(value)) << "bits " << pattern;
    }
  }
  std::string out;
  EXPECT_THROW(AppendJsonNumber(out, std::nan("")), EConvertError);
  // Negative zero is written as "0", with no sign.
  AppendJsonNumber(out, -0.0);
  EXPECT_EQ(out, "0");
}

}  // namespace
}  // namespace conciliacao
