// SPDX-License-Identifier: MIT
// The check engine: cleaning codes, the VAT-payer service client, flattening company records,
// the single and bulk checks, and workbook input and output.
#pragma once

#include "cell_value.h"
#include "checks.h"
#include "cif.h"
#include "company_record.h"
#include "errors.h"
#include "http_session.h"
#include "result_table.h"
#include "vat_client.h"
#include "whole_number.h"
#include "workbook.h"
