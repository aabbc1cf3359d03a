/* SPDX-License-Identifier: GPL-2.0-or-later */
/*
 * Records shared between the program and the ticket-helper library. Their
 * layouts are a binary interface: the helper writes them, the program reads
 * them, and both sides are built from this one header.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { TICKETS_NONE = 0, TICKETS_VALID = 1, TICKETS_EXPIRED = 2, TICKETS_EXPIRING = 3 };

#define TICKETINFO_PRINCIPAL_SIZE 124

/**
 * Summary of one protocol's tickets. Times are unsigned 32-bit seconds, as in the tickets themselves:
 * issue_time since 1970 (it passes 2^31 in 2038), lifetime and renew_till counted from issue_time.
 */
typedef struct TicketInfo
{
    char principal[TICKETINFO_PRINCIPAL_SIZE];
    int32_t state;
    uint32_t lifetime;
    uint32_t issue_time;
    uint32_t renew_till;
} TicketInfo;

/** One ticket line of a listing; the list belongs to the library that built it. */
typedef struct TicketList
{
    char* text;
    struct TicketList* next;
    char* detail_a;
    char* detail_b;
    int32_t item_count;
    char** items;
} TicketList;

enum { KINIT_DIALOG_GET_TICKETS = 0, KINIT_DIALOG_CHANGE_PASSWORD = 1 };

#define KINIT_DIALOG_INFO_SIZE 1232
#define KINIT_TITLE_SIZE 128
#define KINIT_USERNAME_SIZE 64
#define KINIT_REALM_SIZE 192
#define KINIT_NOTE_SIZE 268

/**
 * Request record of the ticket dialogs. The caller zeroes it and fills the
 * head; the tail holds room for the texts the head may point at. The fourth
 * text is a note that the dialog shows above its fields (an external request
 * says there why it asks for tickets).
 */
typedef struct KinitDialogInfo
{
    uint32_t size;
    int32_t dialog_kind;
    const char* title;
    const char* username;
    const char* realm;
    int32_t apply_defaults;
    char reserved[544];
    char title_text[KINIT_TITLE_SIZE];
    char username_text[KINIT_USERNAME_SIZE];
    char realm_text[KINIT_REALM_SIZE];
    char note_text[KINIT_NOTE_SIZE];
} KinitDialogInfo;

#ifdef __cplusplus
}

static_assert(sizeof(TicketInfo) == 140);
static_assert(offsetof(TicketInfo, state) == 124);
static_assert(offsetof(TicketInfo, lifetime) == 128);
static_assert(offsetof(TicketInfo, issue_time) == 132);
static_assert(offsetof(TicketInfo, renew_till) == 136);

static_assert(offsetof(TicketList, text) == 0);
static_assert(offsetof(TicketList, next) == 8);
static_assert(offsetof(TicketList, detail_a) == 16);
static_assert(offsetof(TicketList, detail_b) == 24);
static_assert(offsetof(TicketList, item_count) == 32);
static_assert(offsetof(TicketList, items) == 40);

static_assert(sizeof(KinitDialogInfo) == KINIT_DIALOG_INFO_SIZE);
static_assert(offsetof(KinitDialogInfo, dialog_kind) == 4);
static_assert(offsetof(KinitDialogInfo, title) == 8);
static_assert(offsetof(KinitDialogInfo, username) == 16);
static_assert(offsetof(KinitDialogInfo, realm) == 24);
static_assert(offsetof(KinitDialogInfo, apply_defaults) == 32);
static_assert(offsetof(KinitDialogInfo, title_text) == 580);
static_assert(offsetof(KinitDialogInfo, username_text) == 708);
static_assert(offsetof(KinitDialogInfo, realm_text) == 772);
static_assert(offsetof(KinitDialogInfo, note_text) == 964);
#endif
