(benchmark itp
:logic QF_UF
:extrapreds ((p) (q))
:assumption p
:formula (not p)
)
