// The statement the main window shows, as two in-memory datasets: the header
// (one row: bank, account, balances, period) and the lines (one row per
// transaction, in the file's order). The grid, the header boxes and the
// commands of the window work on these rows; the routines here are the only
// place that knows how a reader's members become fields and back.
//
// Not thread-safe (datasets are used on one thread).
#pragma once

#include "data/dataset/TClientDataSet.h"
#include "statement/OFXReader.h"

namespace conciliacao {

// Adds the fields to both datasets (closed, without fields): the header's
// BankID, AccountID, AccountType, InitialBalance and FinalBalance (shown as
// ",0.00;-,0.00"), DtStart, DtEnd; the lines' MovType, MovDate, Value, ID,
// Document, Desc. Texts are cut to the fields' sizes (ID 20, Desc 40). Each
// field's ComponentName is the dataset's Name followed by the field's name,
// so name the datasets first.
void DefineCamposExtrato(TClientDataSet& cabeca, TClientDataSet& linhas);

// Replaces what both datasets hold with the reader's statement: one header
// row (empty balances when the statement has none, never a made-up 0,00)
// and its lines, leaving `linhas` on its first row. The lines are added with
// their notifications held back, so a listener hears of the whole fill once
// (a deDataSetChange at the end), not of every row.
// REQUIRES: DefineCamposExtrato was called on both.
void CopiaExtrato(const TOFXReader& reader, TClientDataSet& cabeca, TClientDataSet& linhas);

// The current row of `linhas` as the reader's item (the texts as the
// dataset keeps them). Raises EDatabaseError when `linhas` lacks a field.
TOFXItem LinhaAtualDoExtrato(const TClientDataSet& linhas);

}  // namespace conciliacao
