// SPDX-License-Identifier: MIT
#include "openapi_document.h"

#include <anaf/version.h>

namespace anaf {

namespace {

// @VERSION@ becomes the program's version.
constexpr const char* DOCUMENT = R"json({
  "openapi": "3.1.0",
  "info": {
    "title": "verificare-cif office server",
    "version": "@VERSION@",
    "description": "Checks Romanian fiscal codes (CUI/CIF) against ANAF's VAT-payer register for every client of an office, keeping one pace towards ANAF: the numbers of all clients go into shared batches of at most 100 numbers, one request a second. Errors are RFC 9457 problem details.",
    "license": {"name": "MIT", "identifier": "MIT"}
  },
  "servers": [{"url": "http://127.0.0.1:8780"}],
  "security": [{}, {"bearer": []}],
  "paths": {
    "/health": {
      "get": {
        "operationId": "health",
        "summary": "Whether the server runs, its version and how many codes wait",
        "security": [],
        "responses": {
          "200": {"description": "The server runs", "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Health"}}}}
        }
      }
    },
    "/openapi.json": {
      "get": {
        "operationId": "openapi",
        "summary": "This document",
        "security": [],
        "responses": {
          "200": {"description": "The OpenAPI document", "content": {"application/json": {"schema": {"type": "object"}}}}
        }
      }
    },
    "/v1/check": {
      "post": {
        "operationId": "check",
        "summary": "Checks up to 500 codes now, asking ANAF afresh",
        "description": "The rows are exactly what `verificare-cif-console check --format json` prints for the same codes: one row per code, in order.",
        "requestBody": {"required": true, "content": {"application/json": {"schema": {"$ref": "#/components/schemas/CheckRequest"}}}},
        "responses": {
          "200": {"description": "One row per code", "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Rows"}}}},
          "400": {"$ref": "#/components/responses/BadRequest"},
          "401": {"$ref": "#/components/responses/Unauthorized"},
          "413": {"$ref": "#/components/responses/TooLarge"},
          "429": {"$ref": "#/components/responses/QueueFull"},
          "503": {"$ref": "#/components/responses/Stopping"}
        }
      }
    },
    "/v1/answers": {
      "post": {
        "operationId": "answers",
        "summary": "ANAF's answers about up to 500 numbers, as the service sent them",
        "description": "What the window and the console program ask when they are pointed at this server: the company record of each found number exactly as ANAF sent it, so that they build the same rows as when they ask ANAF themselves. Every code must hold a number.",
        "requestBody": {"required": true, "content": {"application/json": {"schema": {"$ref": "#/components/schemas/CheckRequest"}}}},
        "responses": {
          "200": {"description": "One answer per code", "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Answers"}}}},
          "400": {"$ref": "#/components/responses/BadRequest"},
          "401": {"$ref": "#/components/responses/Unauthorized"},
          "413": {"$ref": "#/components/responses/TooLarge"},
          "429": {"$ref": "#/components/responses/QueueFull"},
          "503": {"$ref": "#/components/responses/Stopping"}
        }
      }
    },
    "/v1/bulk": {
      "post": {
        "operationId": "bulk",
        "summary": "Queues a job of up to 100,000 codes",
        "description": "Answers that a number got earlier the same day for the same query date are reused, as `verificare-cif-console bulk` does.",
        "requestBody": {"required": true, "content": {"application/json": {"schema": {"$ref": "#/components/schemas/BulkRequest"}}}},
        "responses": {
          "202": {
            "description": "The job is queued",
            "headers": {"Location": {"description": "The job's address, /v1/jobs/{id}", "schema": {"type": "string"}}},
            "content": {"application/json": {"schema": {"$ref": "#/components/schemas/JobCreated"}}}
          },
          "400": {"$ref": "#/components/responses/BadRequest"},
          "401": {"$ref": "#/components/responses/Unauthorized"},
          "413": {"$ref": "#/components/responses/TooLarge"},
          "429": {"$ref": "#/components/responses/QueueFull"}
        }
      }
    },
    "/v1/jobs/{id}": {
      "parameters": [{"name": "id", "in": "path", "required": true, "schema": {"type": "string", "pattern": "^[0-9a-f]+$"}}],
      "get": {
        "operationId": "job",
        "summary": "A job's state, and its rows once done",
        "responses": {
          "200": {"description": "The job", "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Job"}}}},
          "401": {"$ref": "#/components/responses/Unauthorized"},
          "404": {"$ref": "#/components/responses/NotFound"}
        }
      },
      "delete": {
        "operationId": "cancelJob",
        "summary": "Cancels a job and forgets it; a running job ends after its batch in flight",
        "responses": {
          "204": {"description": "Cancelled"},
          "401": {"$ref": "#/components/responses/Unauthorized"},
          "404": {"$ref": "#/components/responses/NotFound"}
        }
      }
    }
  },
  "components": {
    "securitySchemes": {
      "bearer": {"type": "http", "scheme": "bearer", "description": "One of the keys of the server's --api-key-file; required when it was given."}
    },
    "schemas": {
      "Code": {"description": "A fiscal code in any usual form: RO14399840, 14399840, \"RO 14 399 840\"", "oneOf": [{"type": "string"}, {"type": "integer"}]},
      "QueryDate": {"type": "string", "format": "date", "description": "The date ANAF answers for, from 1990-01-01 to today; today when left out"},
      "CheckRequest": {
        "type": "object",
        "required": ["cui"],
        "properties": {
          "cui": {"type": "array", "minItems": 1, "maxItems": 500, "items": {"$ref": "#/components/schemas/Code"}},
          "date": {"$ref": "#/components/schemas/QueryDate"}
        }
      },
      "BulkRequest": {
        "oneOf": [
          {
            "type": "object",
            "required": ["cui"],
            "properties": {
              "cui": {"type": "array", "minItems": 1, "maxItems": 100000, "items": {"$ref": "#/components/schemas/Code"}},
              "date": {"$ref": "#/components/schemas/QueryDate"}
            }
          },
          {
            "type": "object",
            "required": ["items"],
            "properties": {
              "items": {
                "type": "array", "minItems": 1, "maxItems": 100000,
                "items": {
                  "type": "object",
                  "required": ["cui"],
                  "properties": {"cui": {"$ref": "#/components/schemas/Code"}, "date": {"$ref": "#/components/schemas/QueryDate"}}
                }
              }
            }
          }
        ]
      },
      "Row": {
        "type": "object",
        "description": "CIF_Original, CIF_Curat, Status, then the company's 56 fields, in that order; a field without a value is null.",
        "required": ["CIF_Original", "CIF_Curat", "Status"],
        "properties": {
          "CIF_Original": {"type": ["string", "null"]},
          "CIF_Curat": {"type": ["integer", "null"]},
          "Status": {"type": "string", "description": "OK, NOT_FOUND, CIF_INVALID, FARA_RASPUNS_DUPA_RETRY, NECUNOSCUT or EROARE_FINALA: ..."}
        },
        "additionalProperties": {"type": ["string", "integer", "number", "boolean", "null"]}
      },
      "Rows": {"type": "array", "items": {"$ref": "#/components/schemas/Row"}},
      "Answer": {
        "type": "object",
        "required": ["cui", "status"],
        "properties": {
          "cui": {"type": "integer"},
          "status": {"type": "string"},
          "record": {"type": "string", "description": "For status OK: the company record's JSON text exactly as ANAF sent it"}
        }
      },
      "Answers": {
        "type": "object",
        "required": ["answers"],
        "properties": {"answers": {"type": "array", "items": {"$ref": "#/components/schemas/Answer"}}}
      },
      "JobCreated": {"type": "object", "required": ["id"], "properties": {"id": {"type": "string"}}},
      "Job": {
        "type": "object",
        "required": ["state", "done", "total"],
        "properties": {
          "state": {"type": "string", "enum": ["queued", "running", "done", "failed"]},
          "done": {"type": "integer", "minimum": 0, "description": "Distinct numbers answered so far"},
          "total": {"type": "integer", "minimum": 0, "description": "Distinct numbers of the job"},
          "rows": {"$ref": "#/components/schemas/Rows"},
          "detail": {"type": "string", "description": "Why a failed job failed"}
        }
      },
      "Health": {
        "type": "object",
        "required": ["status", "version", "queue"],
        "properties": {
          "status": {"type": "string", "const": "ok"},
          "version": {"type": "string"},
          "queue": {"type": "integer", "minimum": 0, "description": "Codes waiting in checks and jobs"}
        }
      },
      "Problem": {
        "type": "object",
        "description": "RFC 9457 problem details",
        "required": ["type", "title", "status", "detail"],
        "properties": {
          "type": {"type": "string", "format": "uri"},
          "title": {"type": "string"},
          "status": {"type": "integer"},
          "detail": {"type": "string"}
        }
      }
    },
    "responses": {
      "BadRequest": {"description": "The body is not JSON, is of the wrong shape or names a bad date", "content": {"application/problem+json": {"schema": {"$ref": "#/components/schemas/Problem"}}}},
      "Unauthorized": {
        "description": "The key is missing or wrong",
        "headers": {"WWW-Authenticate": {"schema": {"type": "string"}}},
        "content": {"application/problem+json": {"schema": {"$ref": "#/components/schemas/Problem"}}}
      },
      "NotFound": {"description": "No such job (finished jobs are kept until the server stops; cancelled ones are forgotten)", "content": {"application/problem+json": {"schema": {"$ref": "#/components/schemas/Problem"}}}},
      "TooLarge": {"description": "The body is over 8 MiB or holds more codes than the endpoint takes", "content": {"application/problem+json": {"schema": {"$ref": "#/components/schemas/Problem"}}}},
      "QueueFull": {
        "description": "Too many codes wait already",
        "headers": {"Retry-After": {"description": "Seconds until there is room", "schema": {"type": "integer"}}},
        "content": {"application/problem+json": {"schema": {"$ref": "#/components/schemas/Problem"}}}
      },
      "Stopping": {"description": "The server is stopping; the codes were not sent to ANAF", "content": {"application/problem+json": {"schema": {"$ref": "#/components/schemas/Problem"}}}}
    }
  }
})json";

}  // namespace

// Works on its own copy at each call, so handler threads share nothing but the constant text. The
// compiler sees the document as a plain string: a missing comma or a wrong $ref builds without
// complaint and reaches the client as it is. Its limits are written by hand and go together with
// constants elsewhere: 500 with MAX_CHECK_CODES, 100000 with MAX_BULK_CODES and 8 MiB with
// MAX_BODY_BYTES. The id pattern likewise repeats the one in the job routes, and the empty
// "security" of /health and /openapi.json matches the key check, which covers only paths under
// /v1/.
std::string openapi_document() {
    // The constant keeps its mark; only this copy is changed. The "servers" address in it is fixed
    // text too and does not follow the address the server was told to listen on.
    std::string text = DOCUMENT;
    // Must be spelled exactly as in the document. Its length, 9 characters, is also the length of
    // the piece that is cut out.
    const std::string mark = "@VERSION@";
    // Replaces the first mark found, and the document has just one, in info.version: with a
    // version of 1.2.3 the line reads "version": "1.2.3". The version may be shorter or longer
    // than the mark, as the rest of the text moves along. If the mark were removed from the
    // document, find() would give npos and replace() would throw std::out_of_range, so the request
    // would end in a 500. The version is put between JSON quotes without escaping and must
    // therefore hold no quote or backslash.
    text.replace(text.find(mark), mark.size(), kVersion);
    return text;
}

}  // namespace anaf
