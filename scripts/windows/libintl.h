/* The few gettext functions GLib and GMime call. The Windows program ships no message catalogues, so
 * every text stays as written: each call returns its message unchanged. */
#ifndef BRACKENLOOM_LIBINTL_H
#define BRACKENLOOM_LIBINTL_H
#ifdef __cplusplus
extern "C" {
#endif
/* As GNU's: the result is the format its argument was, so printf-style checks still see it. */
#define BL_FORMAT_ARG(n) __attribute__((__format_arg__(n)))
char *gettext(const char *msgid) BL_FORMAT_ARG(1);
char *dgettext(const char *domain, const char *msgid) BL_FORMAT_ARG(2);
char *dcgettext(const char *domain, const char *msgid, int category) BL_FORMAT_ARG(2);
char *ngettext(const char *msgid, const char *plural, unsigned long n) BL_FORMAT_ARG(1) BL_FORMAT_ARG(2);
char *dngettext(const char *domain, const char *msgid, const char *plural, unsigned long n) BL_FORMAT_ARG(2)
    BL_FORMAT_ARG(3);
char *dcngettext(const char *domain, const char *msgid, const char *plural, unsigned long n, int category)
    BL_FORMAT_ARG(2) BL_FORMAT_ARG(3);
char *textdomain(const char *domain);
char *bindtextdomain(const char *domain, const char *dir);
char *bind_textdomain_codeset(const char *domain, const char *codeset);
#ifdef __cplusplus
}
#endif
#endif
