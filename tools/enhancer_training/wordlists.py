"""Words for the synthetic voices' sentences, a few dozen per language.

Sentences are random strings of these words with now and then a number
written in digits (espeak-ng reads it out in the voice's language) and
commas, so the voices get varied phonemes and a sentence's prosody. They need
not make sense: the enhancer only has to hear speech in these languages.
"""

_WORDS = {
    "en": """the presentation starts after lunch and everyone in the room
        should see the next slide clearly because our results from last year
        were better than expected please remember that questions come at the
        end we measured the signal with two small microphones while people
        were talking walking typing laughing today tomorrow morning evening
        number market product customer quarter growth team project summer
        winter question answer picture chart window simple important quickly
        together""",
    "de": """die präsentation beginnt nach dem mittagessen und alle im raum
        sollen die nächste folie deutlich sehen weil unsere ergebnisse aus dem
        letzten jahr besser waren als erwartet bitte denken sie daran dass
        fragen am ende kommen wir haben das signal mit zwei kleinen mikrofonen
        gemessen heute morgen abend kunde markt produkt wachstum mannschaft
        sommer winter frage antwort bild fenster einfach wichtig schnell
        zusammen""",
    "fr": """la présentation commence après le déjeuner et tout le monde dans
        la salle doit voir clairement la diapositive suivante parce que nos
        résultats de l'année dernière étaient meilleurs que prévu n'oubliez
        pas que les questions viennent à la fin nous avons mesuré le signal
        avec deux petits microphones aujourd'hui demain matin soir client
        marché produit croissance équipe projet été hiver question réponse
        image fenêtre simple important rapidement ensemble""",
    "es": """la presentación empieza después del almuerzo y todos en la sala
        deben ver claramente la siguiente diapositiva porque nuestros
        resultados del año pasado fueron mejores de lo esperado recuerden que
        las preguntas vienen al final medimos la señal con dos micrófonos
        pequeños hoy mañana tarde noche cliente mercado producto crecimiento
        equipo proyecto verano invierno pregunta respuesta imagen ventana
        sencillo importante rápidamente juntos""",
    "it": """la presentazione comincia dopo pranzo e tutti nella sala devono
        vedere chiaramente la prossima diapositiva perché i nostri risultati
        dell'anno scorso sono stati migliori del previsto ricordate che le
        domande vengono alla fine abbiamo misurato il segnale con due piccoli
        microfoni oggi domani mattina sera cliente mercato prodotto crescita
        squadra progetto estate inverno domanda risposta immagine finestra
        semplice importante velocemente insieme""",
    "ru": """презентация начнётся после обеда и все в зале должны ясно видеть
        следующий слайд потому что наши результаты за прошлый год оказались
        лучше чем ожидалось пожалуйста помните что вопросы будут в конце мы
        измерили сигнал двумя маленькими микрофонами сегодня завтра утром
        вечером клиент рынок продукт рост команда проект лето зима вопрос
        ответ картинка окно просто важно быстро вместе""",
    "nl": """de presentatie begint na de lunch en iedereen in de zaal moet de
        volgende dia duidelijk zien omdat onze resultaten van vorig jaar beter
        waren dan verwacht denk eraan dat de vragen aan het eind komen we
        hebben het signaal gemeten met twee kleine microfoons vandaag morgen
        ochtend avond klant markt product groei team project zomer winter
        vraag antwoord plaatje venster eenvoudig belangrijk snel samen""",
    "pt": """a apresentação começa depois do almoço e todos na sala devem ver
        claramente o próximo diapositivo porque os nossos resultados do ano
        passado foram melhores do que o esperado lembrem-se de que as
        perguntas vêm no fim medimos o sinal com dois pequenos microfones hoje
        amanhã manhã noite cliente mercado produto crescimento equipa projeto
        verão inverno pergunta resposta imagem janela simples importante
        depressa juntos""",
    "pl": """prezentacja zaczyna się po obiedzie i wszyscy na sali powinni
        wyraźnie widzieć następny slajd ponieważ nasze wyniki z zeszłego roku
        były lepsze niż oczekiwano pamiętajcie że pytania są na końcu
        zmierzyliśmy sygnał dwoma małymi mikrofonami dzisiaj jutro rano
        wieczorem klient rynek produkt wzrost zespół projekt lato zima pytanie
        odpowiedź obraz okno prosty ważny szybko razem""",
    "sv": """presentationen börjar efter lunch och alla i rummet ska se nästa
        bild tydligt eftersom våra resultat från förra året var bättre än
        väntat kom ihåg att frågorna kommer i slutet vi mätte signalen med två
        små mikrofoner idag imorgon morgon kväll kund marknad produkt tillväxt
        lag projekt sommar vinter fråga svar bild fönster enkel viktig snabbt
        tillsammans""",
}


def words(lang):
    """The word list for an espeak-ng language name (en-us uses en's)."""
    base = lang.split("-")[0]
    return _WORDS[base].split()


def sentence(lang, rng):
    vocab = words(lang)
    n = int(rng.integers(4, 13))
    parts = []
    for i in range(n):
        if rng.random() < 0.1:
            parts.append(str(int(rng.integers(2, 2100))))
        else:
            parts.append(vocab[rng.integers(len(vocab))])
        if i + 1 < n and rng.random() < 0.12:
            parts[-1] += ","
    end = "?" if rng.random() < 0.2 else "."
    return " ".join(parts) + end


def languages():
    return sorted(_WORDS)
