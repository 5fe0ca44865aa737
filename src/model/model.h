#pragma once

// Everything of the document model in one include.

#include "model/document/block.h"
#include "model/document/block_list.h"
#include "model/document/catalogs.h"
#include "model/document/counts.h"
#include "model/document/document.h"
#include "model/document/queries.h"
#include "model/export/exporter.h"
#include "model/export/extract_text.h"
#include "model/format/document_json.h"
#include "model/format/welcome.h"
#include "model/json/json.h"
#include "model/schema/schema.h"
#include "model/segments/segments.h"
#include "model/steps/mapping.h"
#include "model/steps/step.h"
#include "model/steps/steps.h"
#include "model/steps/transaction.h"
#include "model/text/utf.h"
